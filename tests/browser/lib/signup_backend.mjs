// The hosted back end's sign-up with a mailed code, the first name and the channel question,
// served in Node for the browser tests (kvisla reaches it through KVISL_TEST_BACKEND).
//
//   const backend = await signupBackend({ code: '123456', kanalVis: true });
//   ... env KVISL_TEST_BACKEND: backend.origin ...
//   backend.seen   every request {method, path, body}
//   backend.close()
import { createServer } from 'node:http';

export async function signupBackend({ code = '123456', kanalVis = true, givenName = null } = {}) {
  const seen = [];
  let email = null;
  let metadata = givenName ? { given_name: givenName } : {};
  const user = () => ({
    id: 'user-1',
    email,
    identities: [{ id: 'identity-1', provider: 'email' }],
    user_metadata: metadata,
  });
  // The token answer carries the user as the Auth API's token endpoint does.
  const token = () => ({
    access_token: 'access-1',
    expires_in: 3600,
    refresh_token: 'refresh-1',
    token_type: 'bearer',
    user: { id: 'user-1', email, ...(givenName ? { user_metadata: { given_name: givenName } } : {}) },
  });
  const server = createServer((req, res) => {
    let raw = '';
    req.on('data', (c) => (raw += c));
    req.on('end', () => {
      const url = new URL(req.url, 'http://fake');
      let body = null;
      try {
        body = raw ? JSON.parse(raw) : null;
      } catch {
        body = raw;
      }
      seen.push({ method: req.method, path: url.pathname, query: url.search, body });
      const reply = (status, value) => {
        res.writeHead(status, { 'Content-Type': 'application/json' });
        res.end(JSON.stringify(value));
      };
      if (req.method === 'POST' && url.pathname === '/auth/v1/signup') {
        email = body?.email ?? null;
        return reply(200, user());
      }
      if (req.method === 'POST' && url.pathname === '/auth/v1/verify') {
        if (body?.token !== code) return reply(403, { error_code: 'otp_expired', msg: 'Token has expired or is invalid' });
        return reply(200, token());
      }
      if (req.method === 'POST' && url.pathname === '/auth/v1/token') return reply(200, token());
      if (req.method === 'GET' && url.pathname === '/auth/v1/user') return reply(200, user());
      if (req.method === 'PUT' && url.pathname === '/auth/v1/user') {
        metadata = { ...metadata, ...(body?.data ?? {}) };
        return reply(200, user());
      }
      if (req.method === 'POST' && url.pathname === '/functions/v1/epostreise/kanal') {
        return reply(200, body && body.svar ? { lagret: true } : { vis: kanalVis });
      }
      reply(404, { message: 'no route' });
    });
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return { origin: `http://127.0.0.1:${server.address().port}`, seen, close: () => server.close() };
}
