// The workspace's keyboard shortcuts, heard on the whole window: the quick switcher, the shortcuts
// list and moving between conversations in the sidebar's order. A key press something else has
// already used (an editor, a menu, a dialog) is left alone.
import { useEffect, useState } from 'react';
import { useMatch, useNavigate } from 'react-router';
import { chatApi } from '../../core/chatApi';
import { useLatest } from '../../kit/useLatest';
import { focusComposerOfNextPage } from './focusComposer';
import { QuickSwitcher } from './QuickSwitcher';
import { ShortcutsDialog } from './ShortcutsDialog';
import { conversationTarget, shortcutAllowed, shortcutForKey } from './shortcutRules';

export function WorkspaceShortcuts({ orgId }: { orgId: string }) {
  const navigate = useNavigate();
  const channels = chatApi.useListMyChannelsQuery({ orgId }).data;
  const openId = useMatch('/chat/:channelId')?.params.channelId ?? null;
  const [switcherOpen, setSwitcherOpen] = useState(false);
  const [shortcutsOpen, setShortcutsOpen] = useState(false);
  const latest = useLatest({ channels, openId, navigate });

  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.defaultPrevented || event.isComposing) return;
      const action = shortcutForKey(event);
      if (!action) return;
      const target = event.target instanceof Element ? event.target : document.activeElement;
      if (!shortcutAllowed(action, target)) return;
      event.preventDefault();
      if (action === 'switcher') setSwitcherOpen(true);
      else if (action === 'shortcuts') setShortcutsOpen(true);
      else {
        const { channels: list, openId: current, navigate: go } = latest.current;
        const next = conversationTarget(list ?? [], current, action);
        if (!next || next.id === current) return;
        // From the message box, writing goes on in the next conversation's box.
        if (target?.closest('[data-composer]')) focusComposerOfNextPage();
        void go(`/chat/${next.id}`);
      }
    };
    window.addEventListener('keydown', onKeyDown);
    return () => window.removeEventListener('keydown', onKeyDown);
  }, [latest]);

  return (
    <>
      <QuickSwitcher orgId={orgId} open={switcherOpen} onOpenChange={setSwitcherOpen} />
      <ShortcutsDialog open={shortcutsOpen} onOpenChange={setShortcutsOpen} />
    </>
  );
}
