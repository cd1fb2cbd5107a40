import { useOutletContext } from 'react-router';

export interface WorkspaceContext {
  orgId: string;
}

/** The active organisation, handed to every child page by the workspace layout. */
export function useWorkspaceOrgId(): string {
  return useOutletContext<WorkspaceContext>().orgId;
}
