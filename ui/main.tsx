import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { Provider } from 'react-redux';
import { BrowserRouter } from 'react-router';
import { createAppStore } from '../state/store';
import { AppRoot } from './app/AppRoot';
import { ToastHost } from '../kit/components/ToastHost';
import { TooltipProvider } from '../kit/components/Tooltip';
import './index.css';
import { ThemeProvider } from '../kit/theme/ThemeProvider';

const store = createAppStore();

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <ThemeProvider>
      <TooltipProvider delayDuration={350}>
        <Provider store={store}>
          <BrowserRouter>
            <AppRoot />
          </BrowserRouter>
          <ToastHost />
        </Provider>
      </TooltipProvider>
    </ThemeProvider>
  </StrictMode>,
);
