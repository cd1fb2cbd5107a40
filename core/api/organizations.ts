// Organisations, their members, roles and invitations.
import { cacheTags } from '../cacheTags';
import { offlineRead } from '../offlineReads';
import type { AcceptInvitationResult, Invitation, Organization, OrgMember, Role } from '../records';
import { path, readWithFallback, retagFromEntry, type ChatEndpointBuilder, type OrgArgs } from './base';

export const organizationEndpoints = (build: ChatEndpointBuilder) => ({
  // Organisations, members, roles and invitations
  listOrganizations: build.query<Organization[], void>({
    queryFn: (_arg, api) => {
      const read = offlineRead('listOrganizations');
      return readWithFallback('/organizations', api.signal, read && (() => read()), true);
    },
    providesTags: [cacheTags.organizations()],
  }),
  createOrganization: build.mutation<Organization, { name: string; slug: string }>({
    query: (body) => ({ url: '/organizations', method: 'POST', body }),
    invalidatesTags: [cacheTags.organizations()],
  }),
  listOrgMembers: build.query<OrgMember[], OrgArgs>({
    query: ({ orgId }) => path`/organizations/${orgId}/members`,
  }),
  getMyRole: build.query<Role, OrgArgs>({
    query: ({ orgId }) => path`/organizations/${orgId}/roles/me`,
    providesTags: [cacheTags.roles()],
  }),
  listRoles: build.query<Role[], OrgArgs>({
    query: ({ orgId }) => path`/organizations/${orgId}/roles`,
    providesTags: [cacheTags.roles()],
  }),
  listInvitations: build.query<Invitation[], OrgArgs>({
    query: ({ orgId }) => path`/organizations/${orgId}/invitations`,
    providesTags: (result) => [
      ...(result ?? []).map((i) => cacheTags.invitation(i.id)),
      cacheTags.invitationList(),
    ],
    onQueryStarted: retagFromEntry('listInvitations', 'after failure'),
  }),
  createInvitation: build.mutation<Invitation, OrgArgs & { email: string; role_id: string }>({
    query: ({ orgId, ...body }) => ({
      url: path`/organizations/${orgId}/invitations`,
      method: 'POST',
      body,
    }),
    invalidatesTags: [cacheTags.invitationList()],
  }),
  cancelInvitation: build.mutation<unknown, OrgArgs & { invitationId: string }>({
    query: ({ orgId, invitationId }) => ({
      url: path`/organizations/${orgId}/invitations/${invitationId}`,
      method: 'DELETE',
    }),
    invalidatesTags: [cacheTags.invitationList()],
  }),
  acceptInvitation: build.mutation<AcceptInvitationResult, { token: string }>({
    query: (body) => ({ url: '/invitations/accept', method: 'POST', body }),
    invalidatesTags: [cacheTags.organizations()],
  }),
});
