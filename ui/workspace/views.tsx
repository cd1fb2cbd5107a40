// The pinned, directory and drafts views live under /chat; they are filled by their own feature.
function ViewSlot({ name }: { name: string }) {
  return <div data-slot={name} className="flex min-h-0 flex-1 flex-col" />;
}

export const PinnedView = () => <ViewSlot name="pinned-view" />;
export const DirectoryView = () => <ViewSlot name="directory-view" />;
export const DraftsView = () => <ViewSlot name="drafts-view" />;
