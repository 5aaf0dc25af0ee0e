// A stand-in for the hosted back end on loopback (node:http), for kvisla started with
// KVISL_TEST_BACKEND set to its origin: the mailed one-time code, the PKCE code exchange (which
// answers only when base64url(SHA-256(verifier)) is the challenge the authorize address carried),
// the authorize address with a provider page of its own ("Fortsett" back to the loopback callback
// with a code, "Avbryt" with error=access_denied), the refresh, the logout and the user record.
//
//   const backend = await startBackendFake({ givenName: 'Kari' });
//   const k = await startKvisla({ env: { KVISL_TEST_BACKEND: backend.origin } });
//   await signInByEmailCode(k.page, 'kari@example.no');
//   backend.seen   every request as { method, path, query, headers, body }
//   startBackendFake({ users: { 'a@example.no': 'user-a' } })   one account id per address signed
//                  in with a mailed code (others: `userId`)
//   backend.minutes(userId)   the meeting ids of the table `mote_referat` that the account holds,
//                  in id order: the minutes upload's listing, deletes and upserts, each account
//                  reaching only its own rows (by the bearer token)
//   backend.accountOf(authorization)   the account id a request's "Bearer <token>" was issued to
//   backend.close()
import { createHash, randomBytes } from 'node:crypto';
import { createServer } from 'node:http';
import { invoke } from './kvisla.mjs';

export const emailCode = '123456';

const b64url = (buffer) => Buffer.from(buffer).toString('base64url');

export async function startBackendFake({ givenName = 'Kari', email = 'kari@example.no', userId = 'user-e2e', users = {} } = {}) {
  const seen = [];
  // Authorize flows by their code: the challenge, and the redirect to go back to.
  const flows = new Map();
  // The address each refresh token was given to, so that a renewal stays with its account.
  const holders = new Map();
  // The account of each access token, and the minutes table: account id -> mote_id -> row.
  const bearers = new Map();
  const minutesTable = new Map();
  const session = (address = email) => {
    const refresh = `refresh-${b64url(randomBytes(9))}`;
    const access = `access-${b64url(randomBytes(9))}`;
    holders.set(refresh, address);
    bearers.set(access, users[address] ?? userId);
    return {
      access_token: access, refresh_token: refresh,
      expires_in: 3600, token_type: 'bearer',
      user: { id: users[address] ?? userId, email: address, user_metadata: { given_name: givenName } },
    };
  };
  const server = createServer((req, res) => {
    let body = '';
    req.on('data', (c) => (body += c));
    req.on('end', () => {
      const url = new URL(req.url, 'http://fake');
      seen.push({ method: req.method, path: url.pathname, query: url.search, headers: req.headers, body });
      const json = (status, value) => {
        res.writeHead(status, { 'Content-Type': 'application/json' });
        res.end(JSON.stringify(value));
      };
      const html = (text) => {
        res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
        res.end(text);
      };
      const route = `${req.method} ${url.pathname}`;
      if (route === 'POST /auth/v1/otp') return json(200, {});
      if (route === 'POST /auth/v1/verify') {
        const sent = JSON.parse(body || '{}');
        if (sent.token !== emailCode) return json(403, { error_code: 'otp_expired' });
        return json(200, session(sent.email ?? email));
      }
      if (route === 'GET /auth/v1/authorize') {
        const code = `code-${b64url(randomBytes(9))}`;
        flows.set(code, { challenge: url.searchParams.get('code_challenge'), redirect: url.searchParams.get('redirect_to'),
          provider: url.searchParams.get('provider') });
        res.writeHead(302, { Location: `/provider?code=${code}` });
        return res.end();
      }
      if (route === 'GET /provider') {
        const flow = flows.get(url.searchParams.get('code'));
        if (!flow) return json(404, { error: 'no such flow' });
        const back = new URL(flow.redirect);
        back.searchParams.set('code', url.searchParams.get('code'));
        const cancelled = new URL(flow.redirect);
        cancelled.searchParams.set('error', 'access_denied');
        cancelled.searchParams.set('error_description', 'The user said no');
        return html(`<!doctype html><html lang="nb"><meta charset="utf-8"><title>Leverandør</title>
          <h1>Logg inn med ${flow.provider}</h1><a id="fortsett" href="${back.href}">Fortsett</a>
          <a id="avbryt" href="${cancelled.href}">Avbryt</a></html>`);
      }
      if (route === 'POST /auth/v1/token') {
        const grant = url.searchParams.get('grant_type');
        const sent = JSON.parse(body || '{}');
        if (grant === 'pkce') {
          const flow = flows.get(sent.auth_code);
          const challenge = sent.code_verifier ? b64url(createHash('sha256').update(sent.code_verifier).digest()) : null;
          if (!flow || challenge !== flow.challenge) return json(400, { error_code: 'bad_code_verifier' });
          flows.delete(sent.auth_code);
          return json(200, session());
        }
        if (grant === 'refresh_token') return json(200, session(holders.get(sent.refresh_token) ?? email));
        return json(400, { error_code: 'unsupported_grant_type' });
      }
      if (route === 'POST /auth/v1/logout') {
        res.writeHead(204);
        return res.end();
      }
      // Feedback: a message holding "grense" gets the rate limit's answer, any other is received.
      if (route === 'POST /functions/v1/feedback') {
        if (body.includes('grense')) return json(429, { ok: false });
        return json(200, { ok: true, ref: `ref-${seen.length}` });
      }
      if (url.pathname === '/rest/v1/mote_referat') {
        const account = bearers.get(String(req.headers.authorization ?? '').replace(/^Bearer /, ''));
        if (!account) return json(401, { code: 'PGRST301' });
        const filter = url.searchParams.get('user_id');
        if (req.method !== 'POST' && filter !== `eq.${account}`) return json(403, { code: '42501' });
        const rows = minutesTable.get(account) ?? new Map();
        minutesTable.set(account, rows);
        if (req.method === 'GET') {
          const ids = [...rows.keys()].sort();
          const offset = Number(url.searchParams.get('offset') ?? 0);
          const limit = Number(url.searchParams.get('limit') ?? ids.length);
          return json(200, ids.slice(offset, offset + limit).map((mote_id) => ({ mote_id })));
        }
        if (req.method === 'DELETE') {
          const only = url.searchParams.get('mote_id')?.match(/^in\.\((.*)\)$/)?.[1].split(',');
          for (const id of [...rows.keys()]) if (!only || only.includes(id)) rows.delete(id);
          res.writeHead(204);
          return res.end();
        }
        if (req.method === 'POST') {
          const sent = [JSON.parse(body || '[]')].flat();
          if (sent.some((row) => row.user_id !== account)) return json(403, { code: '42501' });
          for (const row of sent) rows.set(row.mote_id, row);
          res.writeHead(201);
          return res.end();
        }
      }
      if (url.pathname === '/auth/v1/user') return json(200, { id: userId, email, user_metadata: { given_name: givenName } });
      json(404, { error_code: 'not_found' });
    });
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const minutes = (account) => [...(minutesTable.get(account)?.keys() ?? [])].sort();
  // The account an Authorization field's bearer token was given to, or undefined.
  const accountOf = (authorization) => bearers.get(String(authorization ?? '').replace(/^Bearer /, ''));
  return { origin: `http://127.0.0.1:${server.address().port}`, seen, minutes, accountOf, close: () => server.close() };
}

// Signs kvisla in through the fake's mailed code, as the sign-in page does.
export async function signInByEmailCode(page, email = 'kari@example.no') {
  const sent = await invoke(page, 'kvisl_auth_email_send', { email });
  if (!('ok' in sent)) throw new Error(`the code was not sent: ${JSON.stringify(sent)}`);
  const verified = await invoke(page, 'kvisl_auth_email_verify', { email, code: emailCode });
  if (!verified.ok?.signed_in) throw new Error(`the code did not sign in: ${JSON.stringify(verified)}`);
  return verified.ok;
}
