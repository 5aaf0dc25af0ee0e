// The pill's small glyphs, drawn inline so that the pill needs no icon chunk for them.
const base = { width: 10, height: 10, viewBox: '0 0 24 24', fill: 'none', stroke: 'currentColor', strokeWidth: 3, strokeLinecap: 'round', strokeLinejoin: 'round' } as const;

export function CrossIcon() {
  return (
    <svg {...base} aria-hidden>
      <path d="M18 6 6 18M6 6l12 12" />
    </svg>
  );
}

export function CheckIcon() {
  return (
    <svg {...base} aria-hidden>
      <path d="M20 6 9 17l-5-5" />
    </svg>
  );
}

export function MicIcon() {
  return (
    <svg {...base} strokeWidth={2.5} aria-hidden>
      <rect x="9" y="2" width="6" height="12" rx="3" />
      <path d="M19 10v1a7 7 0 0 1-14 0v-1M12 18v4" />
    </svg>
  );
}

export function MicOffIcon() {
  return (
    <svg {...base} strokeWidth={2.5} aria-hidden>
      <path d="M2 2l20 20M15 9.3V5a3 3 0 0 0-5.7-1.3M9 9v2a3 3 0 0 0 5.1 2.1M19 10v1a7 7 0 0 1-1.1 3.8M5 10v1a7 7 0 0 0 11.5 5.4M12 18v4" />
    </svg>
  );
}

export function Spinner() {
  return (
    <svg {...base} className="pill-spin" aria-hidden>
      <path d="M21 12a9 9 0 1 1-6.2-8.6" />
    </svg>
  );
}
