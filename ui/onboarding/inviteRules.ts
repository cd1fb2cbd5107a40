import type { Permission, Role } from '../../core/records';
import { config } from '../../core/config';

/** Every role but the owner's can be given by invitation. */
export function invitableRoles(roles: Role[]): Role[] {
  return roles.filter((role) => role.name.toLowerCase() !== 'owner');
}

/** The role chosen when the dialog opens: "member" when offered, else the first offered. */
export function defaultRoleId(roles: Role[]): string | undefined {
  const offered = invitableRoles(roles);
  return (offered.find((role) => role.name.toLowerCase() === 'member') ?? offered[0])?.id;
}

export function canInvite(role: { permissions?: Permission[] } | null | undefined): boolean {
  return (role?.permissions ?? []).some((permission) => permission.key === 'invitation.create');
}

/** The link an invitee opens: the web client's address inside the desktop, this page's origin in a browser. */
export function invitationLink(
  token: string,
  desktop: boolean,
  origin: string = window.location.origin,
): string {
  const base = desktop ? config.WEB_URL : origin;
  return `${base}/invite/${token}`;
}
