// A workspace of several signed-in people on a running service, for tests that need more than
// one user: the first creates the organisation and invites the others as members.
import { signInWithMailbox } from './service';

export interface Person {
  email: string;
  id: string;
  token: string;
  /** JSON call to the REST interface as this person; throws on a non-2xx answer. */
  call: <T = unknown>(method: string, path: string, body?: unknown) => Promise<T>;
}

export function restClient(baseUrl: string, token: string) {
  return async <T = unknown>(method: string, path: string, body?: unknown): Promise<T> => {
    const res = await fetch(`${baseUrl}/api/v1${path}`, {
      method,
      headers: {
        authorization: `Bearer ${token}`,
        ...(body === undefined ? {} : { 'content-type': 'application/json' }),
      },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const text = await res.text();
    if (!res.ok) throw new Error(`${method} ${path}: ${res.status} ${text}`);
    return (text ? JSON.parse(text) : undefined) as T;
  };
}

export async function signIn(baseUrl: string, email: string): Promise<Person> {
  const { access_token } = await signInWithMailbox(baseUrl, email);
  const call = restClient(baseUrl, access_token);
  const me = await call<{ id: string }>('GET', '/users/me');
  return { email, id: me.id, token: access_token, call };
}

/** An organisation with `emails[0]` as owner and the others as members. */
export async function createWorkspace(
  baseUrl: string,
  emails: string[],
  slug = `ws-${Date.now().toString(36)}`,
) {
  const people = await Promise.all(emails.map((e) => signIn(baseUrl, e)));
  const [owner, ...others] = people;
  const org = await owner.call<{ id: string }>('POST', '/organizations', { name: 'Test workspace', slug });
  const roles = await owner.call<{ id: string; name: string }[]>('GET', `/organizations/${org.id}/roles`);
  const member = roles.find((r) => r.name.toLowerCase() === 'member')!;
  for (const p of others) {
    const inv = await owner.call<{ token: string }>('POST', `/organizations/${org.id}/invitations`, {
      email: p.email,
      role_id: member.id,
    });
    await p.call('POST', '/invitations/accept', { token: inv.token });
  }
  return { orgId: org.id, people };
}
