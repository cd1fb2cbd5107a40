import { Component, type ErrorInfo, type ReactNode } from 'react';
import { cn } from '../cn';
import { Button } from './Button';

interface ErrorBoundaryProps {
  /** What shows in place of the children once one of them failed to render or to load. */
  fallback: ReactNode;
  /** A change of this value (the route, say) gives the children another chance. */
  resetKey?: unknown;
  children: ReactNode;
}

/**
 * Keeps a failure in one part of the interface (a render error, or code that could not be loaded,
 * e.g. offline in a browser after an update) from blanking the whole window.
 */
export class ErrorBoundary extends Component<ErrorBoundaryProps, { failed: boolean }> {
  state = { failed: false };

  static getDerivedStateFromError(): { failed: boolean } {
    return { failed: true };
  }

  componentDidCatch(error: unknown, info: ErrorInfo): void {
    console.error('A part of the interface failed:', error, info.componentStack);
  }

  componentDidUpdate(previous: ErrorBoundaryProps): void {
    if (this.state.failed && previous.resetKey !== this.props.resetKey) this.setState({ failed: false });
  }

  render(): ReactNode {
    return this.state.failed ? this.props.fallback : this.props.children;
  }
}

/** The fallback of a failed part: what happened and a way out. Reloading fetches the code again. */
export function FailedPart({ className }: { className?: string }) {
  return (
    <div
      role="alert"
      className={cn('flex flex-1 flex-col items-center justify-center gap-3 p-6 text-center', className)}
    >
      <p className="text-sm text-muted-foreground">
        Something went wrong while showing this part of the app.
      </p>
      <Button variant="outline" size="sm" onClick={() => window.location.reload()}>
        Reload
      </Button>
    </div>
  );
}
