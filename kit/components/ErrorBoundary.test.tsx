import { cleanup, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { ErrorBoundary, FailedPart } from './ErrorBoundary';

afterEach(cleanup);

function Page({ broken }: { broken: boolean }) {
  if (broken) throw new Error('render failed');
  return <p>Channel contents</p>;
}

describe('ErrorBoundary', () => {
  it('shows the fallback in place of a failed part only, and tries again when its key changes', () => {
    const logged = vi.spyOn(console, 'error').mockImplementation(() => {});
    const view = (broken: boolean, key: string) => (
      <div>
        <nav>Sidebar</nav>
        <ErrorBoundary fallback={<FailedPart />} resetKey={key}>
          <Page broken={broken} />
        </ErrorBoundary>
      </div>
    );
    const { rerender } = render(view(true, '/chat/a'));
    expect(screen.getByRole('alert').textContent).toContain('Something went wrong');
    expect(screen.getByRole('button', { name: 'Reload' })).toBeTruthy();
    expect(screen.getByText('Sidebar')).toBeTruthy();

    // Still failing under the same key: the fallback stays.
    rerender(view(false, '/chat/a'));
    expect(screen.queryByText('Channel contents')).toBeNull();
    rerender(view(false, '/chat/b'));
    expect(screen.getByText('Channel contents')).toBeTruthy();
    expect(logged).toHaveBeenCalled();
    logged.mockRestore();
  });
});
