// Signing in and registering: the calls that answer session tokens.
import type { AuthTokens } from '../records';
import type { ChatEndpointBuilder } from './base';

export const authEndpoints = (build: ChatEndpointBuilder) => ({
  // Sign-in
  register: build.mutation<AuthTokens, Record<string, unknown>>({
    query: (body) => ({ url: '/auth/register', method: 'POST', body }),
  }),
  login: build.mutation<AuthTokens, Record<string, unknown>>({
    query: (body) => ({ url: '/auth/login', method: 'POST', body }),
  }),
  sendRegisterOtp: build.mutation<unknown, { email: string }>({
    query: (body) => ({ url: '/auth/otp/send-register', method: 'POST', body }),
  }),
  verifyRegisterOtp: build.mutation<AuthTokens, { email: string; otp: string }>({
    query: (body) => ({ url: '/auth/otp/verify-register', method: 'POST', body }),
  }),
  sendLoginOtp: build.mutation<unknown, { email: string }>({
    query: (body) => ({ url: '/auth/otp/send-login', method: 'POST', body }),
  }),
  verifyLoginOtp: build.mutation<AuthTokens, { email: string; otp: string }>({
    query: (body) => ({ url: '/auth/otp/verify-login', method: 'POST', body }),
  }),
  googleAuth: build.mutation<AuthTokens, { id_token: string }>({
    query: (body) => ({ url: '/auth/google', method: 'POST', body }),
  }),
  githubAuth: build.mutation<AuthTokens, { code: string }>({
    query: (body) => ({ url: '/auth/github', method: 'POST', body }),
  }),
});
