// The `koblinger` section: the calendar connection and the AI assistants (sync, the connector
// address, the local server and the desktop and command-line rows).
import { useCallback, useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import type { McpStatus } from '../theme/bindings/types.gen';
import { failureText } from '../theme/tolerant';
import { copyText } from '../lib/copy';
import { openUrl } from '../lib/help';
import { notifyError, notifySuccess } from '../lib/notify';
import { connectorSettingsPage, website } from '../lib/site';
import { useAccount } from '../services/account';
import { useCalendar } from '../services/calendar';
import { CalendarBlock } from './CalendarBlock';
import { connectorPage, lastSyncText, mcpErrorKey, mcpErrorReason, trustedAddress } from './logic';
import { Group, Row, Switch } from './ui';
import { commands } from '../theme/bindings/commands.gen';
import { unwrap } from '../theme/bindings/shapes';

export const MCP_POLL_MS = 15_000;

const productDomain = (() => {
  try {
    return new URL(website).hostname.split('.').slice(-2).join('.');
  } catch {
    return '';
  }
})();

// Every page load remembers which assistant buttons were used while sync stayed on.
const used = new Set<'claude' | 'chatgpt'>();

function Assistants({ signedIn, openAccount }: { signedIn: boolean; openAccount: () => void }) {
  const { t, i18n } = useTranslation();
  const [status, setStatus] = useState<McpStatus | null>(null);
  const [failed, setFailed] = useState(false);
  const [running, setRunning] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [askOff, setAskOff] = useState(false);
  const [copied, setCopied] = useState(false);
  const [, rerender] = useState(0);
  const alive = useRef(true);

  const read = useCallback(async () => {
    try {
      const s = await commands.kvislMcpStatus();
      if (!alive.current) return;
      setStatus(s);
      setFailed(false);
    } catch {
      if (alive.current) setFailed(true);
    }
  }, []);

  useEffect(() => {
    alive.current = true;
    void read();
    const timer = setInterval(() => {
      if (document.visibilityState === 'visible') void read();
    }, MCP_POLL_MS);
    const onVisible = () => document.visibilityState === 'visible' && void read();
    document.addEventListener('visibilitychange', onVisible);
    return () => {
      alive.current = false;
      clearInterval(timer);
      document.removeEventListener('visibilitychange', onVisible);
    };
  }, [read]);

  // One change at a time: the answer is the new status; an error shows its text.
  const change = async (send: () => Promise<McpStatus>, success?: string): Promise<boolean> => {
    setRunning(true);
    setError(null);
    try {
      const s = await send();
      if (s && typeof s === 'object') setStatus(s);
      if (success) notifySuccess(success);
      return true;
    } catch (failure) {
      setError(failureText(failure));
      return false;
    } finally {
      if (alive.current) setRunning(false);
    }
  };

  if (!status) {
    return (
      <Group id="ki-apper" title={t('kvisl_settings.innstillinger.kiApper')}>
        {failed ? (
          <Row title={t('kvisl_mcp.feil.ukjent')}>
            <button type="button" className="in-button" onClick={() => void read()}>
              {t('kvisl_mcp.retry')}
            </button>
          </Row>
        ) : (
          <>
            <div className="in-row"><span className="m-skeleton-line in-skeleton" /></div>
            <div className="in-row"><span className="m-skeleton-line in-skeleton" /></div>
          </>
        )}
      </Group>
    );
  }

  const url = status.url;
  const syncOn = async (): Promise<boolean> => status.synk || (await change(() => unwrap(commands.kvislMcpSetSynk(true, status.synk_transkript))));
  const useClaude = async () => {
    if (!(await syncOn())) return;
    const address = (await commands.kvislMcpStatus().catch(() => null))?.url ?? url;
    if (!(await openUrl(connectorPage(connectorSettingsPage, address)))) await copyText(address);
    used.add('claude');
    rerender((n) => n + 1);
  };
  const useChatgpt = async () => {
    if (!(await syncOn())) return;
    const address = (await commands.kvislMcpStatus().catch(() => null))?.url ?? url;
    if (!(await copyText(address))) notifyError('kvisl_common.copyFailed');
    await openUrl(website + '/chatgpt');
    used.add('chatgpt');
    rerender((n) => n + 1);
  };
  const turnOff = async () => {
    setAskOff(false);
    if (await change(() => unwrap(commands.kvislMcpSetSynk(false, false)))) used.clear();
  };
  if (!status.synk && used.size) used.clear();

  const info = status.synk_info;
  let addressLine: string | null = null;
  if (info.feil) addressLine = t(mcpErrorKey(info.feil));
  else if (info.sist) {
    const line = lastSyncText(info.sist, info.antall, new Date(), i18n.language);
    addressLine = t(line.key, line.values);
  }

  return (
    <Group id="ki-apper" title={t('kvisl_settings.innstillinger.kiApper')}>
      {error ? (
        <p className="in-error" role="alert" data-testid="mcp-error">
          {t(mcpErrorKey(error))}
          {mcpErrorReason(error) ? ` (${mcpErrorReason(error)})` : null}
        </p>
      ) : null}
      {!signedIn ? (
        <Row title={t('kvisl_mcp.kobleBegge')} help={t('kvisl_mcp.kobleBeggeHelp')}>
          <button type="button" className="in-button in-button-accent" onClick={openAccount}>
            {t('kvisl_mcp.loggInn')}
          </button>
        </Row>
      ) : (
        <>
          <Row title={t('kvisl_mcp.claude')} help={t(used.has('claude') ? 'kvisl_mcp.claudeNeste' : 'kvisl_mcp.synkLinje')}>
            <button type="button" className="in-button" disabled={running} onClick={() => void useClaude()}>
              {t(used.has('claude') ? 'kvisl_mcp.apneIgjen' : 'kvisl_mcp.kobleClaude')}
            </button>
          </Row>
          <Row title={t('kvisl_mcp.chatgpt')} help={t(used.has('chatgpt') ? 'kvisl_mcp.chatgptKopiert' : 'kvisl_mcp.chatgptPlaner')}>
            <button type="button" className="in-button" disabled={running} onClick={() => void useChatgpt()}>
              {t(used.has('chatgpt') ? 'kvisl_mcp.apneIgjen' : 'kvisl_mcp.kobleChatgpt')}
            </button>
          </Row>
          {status.synk ? (
            <>
              <Row title={t('kvisl_mcp.synk')} help={t('kvisl_mcp.synkHjelp')} stacked={askOff}>
                {askOff ? (
                  <span className="in-ask" role="alertdialog" aria-label={t('kvisl_mcp.synkAvSporsmal')}>
                    <span>{t('kvisl_mcp.synkAvSporsmal')}</span>
                    <button type="button" className="in-button" onClick={() => setAskOff(false)}>
                      {t('kvisl_settings.innstillinger.cancel')}
                    </button>
                    <button type="button" className="in-button in-button-danger" disabled={running} onClick={() => void turnOff()}>
                      {t('kvisl_mcp.synkAv')}
                    </button>
                  </span>
                ) : (
                  <Switch
                    label={t('kvisl_mcp.synk')}
                    checked
                    disabled={running}
                    onChange={() => ((info?.antall ?? 0) > 0 ? setAskOff(true) : void turnOff())}
                  />
                )}
              </Row>
              <Row title={t('kvisl_mcp.transkript')}>
                <Switch
                  label={t('kvisl_mcp.transkript')}
                  checked={status.synk_transkript}
                  disabled={running}
                  onChange={(on) => void change(() => unwrap(commands.kvislMcpSetSynk(true, on)))}
                />
              </Row>
              <Row title={t('kvisl_mcp.adresse')} help={addressLine ?? undefined} testId="mcp-address">
                {trustedAddress(url, productDomain) ? <code className="in-code">{url}</code> : null}
                <button
                  type="button"
                  className="in-button"
                  disabled={!url}
                  onClick={() =>
                    void copyText(url).then((ok) => {
                      if (!ok) return notifyError('kvisl_common.copyFailed');
                      setCopied(true);
                      setTimeout(() => alive.current && setCopied(false), 1_500);
                    })
                  }
                >
                  {t(copied ? 'kvisl_mcp.kopiert' : 'kvisl_common.copy')}
                </button>
              </Row>
            </>
          ) : null}
        </>
      )}
      <Row title={t('kvisl_mcp.lokal')} help={t('kvisl_mcp.lokalHjelp')}>
        <Switch label={t('kvisl_mcp.lokal')} checked={status.lokal} disabled={running} onChange={(on) => void change(() => unwrap(commands.kvislMcpSetLokal(on)))} />
      </Row>
      {status.lokal ? (
        <>
          <Row
            title={t('kvisl_mcp.claudeDesktop')}
            help={
              status.claude_desktop === 'koblet'
                ? t('kvisl_mcp.koblet')
                : status.claude_desktop === 'ingen_claude'
                  ? t('kvisl_mcp.feil.ingen_claude')
                  : undefined
            }
          >
            {status.claude_desktop === 'koblet' ? (
              <button type="button" className="in-button" disabled={running} onClick={() => void change(() => unwrap(commands.kvislMcpFjernClaude()))}>
                {t('kvisl_mcp.fjern')}
              </button>
            ) : (
              <button
                type="button"
                className="in-button"
                disabled={running || status.claude_desktop === 'ingen_claude'}
                onClick={() => void change(() => unwrap(commands.kvislMcpKobleClaude()), 'kvisl_mcp.startPaNytt')}
              >
                {t('kvisl_mcp.kobleApp')}
              </button>
            )}
          </Row>
          {status.claude_code ? (
            <Row title={t('kvisl_mcp.claudeCode')} stacked>
              <code className="in-code">{status.claude_code}</code>
              <button
                type="button"
                className="in-button"
                onClick={() => void copyText(status.claude_code).then((ok) => (ok ? notifySuccess('kvisl_common.copied') : notifyError('kvisl_common.copyFailed')))}
              >
                {t('kvisl_common.copy')}
              </button>
            </Row>
          ) : null}
        </>
      ) : null}
    </Group>
  );
}

export function Koblinger({ openAccount }: { openAccount: () => void }) {
  const { t } = useTranslation();
  const calendar = useCalendar(3);
  const account = useAccount();
  const available = (calendar.status?.tilgjengelig?.length ?? 0) > 0 || calendar.status?.tilkoblet === true;
  return (
    <>
      {available ? (
        <Group id="kalender" title={t('kvisl_kalender.title')}>
          <CalendarBlock calendar={calendar} />
        </Group>
      ) : null}
      <Assistants signedIn={account.status?.signed_in === true} openAccount={openAccount} />
    </>
  );
}
