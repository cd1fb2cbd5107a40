import { AlertOctagon, CheckCircle2, Info, Loader2, TriangleAlert } from 'lucide-react';
import { Toaster } from 'sonner';
import { useThemeContext } from '../theme/ThemeProvider';

/** The one toast host: bottom-right, three at a time, four seconds each unless a caller asks otherwise. */
export function ToastHost() {
  const theme = useThemeContext();
  return (
    <Toaster
      position="bottom-right"
      visibleToasts={3}
      duration={4000}
      theme={theme?.resolvedTheme ?? 'dark'}
      icons={{
        success: <CheckCircle2 className="h-4 w-4 text-success" />,
        info: <Info className="h-4 w-4 text-info" />,
        warning: <TriangleAlert className="h-4 w-4 text-warning" />,
        error: <AlertOctagon className="h-4 w-4 text-destructive" />,
        loading: <Loader2 className="h-4 w-4 animate-spin text-muted-foreground" />,
      }}
      toastOptions={{
        style: {
          background: 'var(--popover)',
          color: 'var(--foreground)',
          border: '1px solid var(--border)',
          borderRadius: 'var(--radius)',
          fontFamily: 'inherit',
        },
      }}
    />
  );
}
