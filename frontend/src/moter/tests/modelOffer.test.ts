// @vitest-environment node

import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ModelOffer, offersDownload, sizeGb, type OfferBackEnd, type Progress } from '../modelOffer';
import type { MoteInfo } from '../types';

const info = (more: Partial<MoteInfo> = {}): MoteInfo => ({
  systemlyd: false, modell: false, modell_bytes: 5_075_824_832, modell_laster: false, behold_lyd: false,
  andre_talere: false, referat_claude: false, claude_nokkel: false, claude_tillatt: false, sky: false, ...more,
});

// A back end whose answers the test scripts: the download settles when told, the facts are what
// `facts` holds, and every call is counted.
function scripted() {
  let facts = info();
  let progress: ((p: Progress) => void) | null = null;
  let settle: { resolve: () => void; reject: (e: unknown) => void } | null = null;
  const calls = { download: 0, info: 0, retry: [] as string[], cancel: 0, failed: 0 };
  let downloadAnswer: 'wait' | string = 'wait';
  const back: OfferBackEnd = {
    download: () => {
      calls.download += 1;
      if (downloadAnswer !== 'wait') return Promise.reject(downloadAnswer);
      return new Promise<void>((resolve, reject) => (settle = { resolve, reject }));
    },
    cancel: async () => void (calls.cancel += 1),
    info: async () => {
      calls.info += 1;
      return facts;
    },
    retry: async (id) => void calls.retry.push(id),
    onProgress: (h) => {
      progress = h;
      return () => (progress = null);
    },
    failed: () => void (calls.failed += 1),
  };
  return {
    back, calls,
    setFacts: (f: MoteInfo) => (facts = f),
    emit: (p: Progress) => progress?.(p),
    listening: () => progress !== null,
    answerDownload: (a: 'wait' | string) => (downloadAnswer = a),
    finish: () => settle?.resolve(),
  };
}

describe('the model offer', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('is offered only without a model and with a size; the size reads in GB', () => {
    expect(offersDownload(info())).toBe(true);
    expect(offersDownload(info({ modell: true }))).toBe(false);
    expect(offersDownload(info({ modell_bytes: 0 }))).toBe(false);
    expect(sizeGb(5_075_824_832, 'nb-NO')).toBe('5,1');
    expect(sizeGb(5_075_824_832, 'en-GB')).toBe('5.1');
  });

  it('follows the progress, polls every 1,500 ms, and retries the remembered meeting when the model is there', async () => {
    const s = scripted();
    const offer = new ModelOffer(s.back);
    offer.start('m1');
    expect(offer.snapshot.running).toBe(true);
    s.emit({ downloaded: 50, total: 200 });
    expect(offer.snapshot.progress).toBe(0.25);
    s.emit({ downloaded: 90, total: 100, helhet: false });
    s.emit({ downloaded: 90, total: 0 });
    expect(offer.snapshot.progress).toBe(0.25);
    s.emit({ downloaded: 300, total: 200 });
    expect(offer.snapshot.progress).toBe(1);

    await vi.advanceTimersByTimeAsync(1499);
    expect(s.calls.info).toBe(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(s.calls.info).toBe(1);

    s.setFacts(info({ modell: true, modell_laster: false }));
    await vi.advanceTimersByTimeAsync(1500);
    expect(s.calls.retry).toEqual(['m1']);
    expect(offer.snapshot.running).toBe(false);
    expect(s.listening()).toBe(false);
    await vi.advanceTimersByTimeAsync(10_000);
    expect(s.calls.info).toBe(2);
    expect(s.calls.retry).toEqual(['m1']);
  });

  it('"already downloading" with none running tries again after 2,000 ms; with one running it follows', async () => {
    const s = scripted();
    s.answerDownload('A model is already downloading');
    const offer = new ModelOffer(s.back);
    offer.start('m2');
    await vi.advanceTimersByTimeAsync(0);
    expect(s.calls.download).toBe(1);
    await vi.advanceTimersByTimeAsync(1999);
    expect(s.calls.download).toBe(1);
    // By the second try a download runs: the offer follows it and starts nothing more.
    s.setFacts(info({ modell_laster: true }));
    await vi.advanceTimersByTimeAsync(1);
    expect(s.calls.download).toBe(2);
    await vi.advanceTimersByTimeAsync(4000);
    expect(s.calls.download).toBe(2);
    expect(offer.snapshot.running).toBe(true);

    s.setFacts(info({ modell: true }));
    await vi.advanceTimersByTimeAsync(1500);
    expect(s.calls.retry).toEqual(['m2']);
  });

  it('another failure forgets the meetings and reports; cancel stops the retry', async () => {
    const s = scripted();
    s.answerDownload('disk full');
    const offer = new ModelOffer(s.back);
    offer.start('m3');
    await vi.advanceTimersByTimeAsync(0);
    expect(s.calls.failed).toBe(1);
    expect(offer.snapshot.running).toBe(false);
    s.setFacts(info({ modell: true }));
    offer.setInfo(info({ modell: true }));
    await vi.advanceTimersByTimeAsync(0);
    expect(s.calls.retry).toEqual([]);

    const t = scripted();
    t.answerDownload('already downloading');
    const second = new ModelOffer(t.back);
    second.start();
    await vi.advanceTimersByTimeAsync(0);
    await second.cancel();
    await vi.advanceTimersByTimeAsync(5000);
    expect(t.calls.download).toBe(1);
  });
});
