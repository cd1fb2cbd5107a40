import { describe, expect, it } from 'vitest';
import { overrideConfig } from '../../core/config';
import type { Role } from '../../core/records';
import { canInvite, defaultRoleId, invitableRoles, invitationLink } from './inviteRules';

const role = (id: string, name: string): Role => ({ id, name, permissions: [] });

describe('invitation roles', () => {
  it.each([
    [[role('1', 'Owner'), role('2', 'Admin'), role('3', 'Member')], ['2', '3'], '3'],
    [[role('1', 'OWNER'), role('2', 'Guest'), role('3', 'Admin')], ['2', '3'], '2'],
    [[role('1', 'owner')], [], undefined],
    [[role('1', 'admin'), role('2', 'MEMBER')], ['1', '2'], '2'],
  ])('offers %#', (roles, offered, chosen) => {
    expect(invitableRoles(roles).map((r) => r.id)).toEqual(offered);
    expect(defaultRoleId(roles)).toBe(chosen);
  });

  it('needs the invitation.create permission', () => {
    expect(canInvite({ permissions: [{ key: 'channel.create' }, { key: 'invitation.create' }] })).toBe(true);
    expect(canInvite({ permissions: [{ key: 'invitation.read' }] })).toBe(false);
    expect(canInvite(undefined)).toBe(false);
  });
});

describe('invitation link', () => {
  it('starts with the configured web address inside the desktop and with the page origin in a browser', () => {
    overrideConfig({ WEB_URL: 'https://chat.zelto.example' });
    expect(invitationLink('tok', true, 'zelto://app')).toBe('https://chat.zelto.example/invite/tok');
    expect(invitationLink('tok', false, 'http://127.0.0.1:5000')).toBe('http://127.0.0.1:5000/invite/tok');
  });
});
