// The records the meetings page reads from the back end.

export type Steg = 'tar_opp' | 'i_ko' | 'skriver' | 'lager_referat' | 'ferdig' | 'feilet' | 'venter';

export interface MoteStatus {
  steg: Steg;
  prosent?: number;
  feil?: string;
  grunn?: string;
}

export interface MoteMeta {
  id: string;
  tittel: string;
  deltakere?: string;
  mappe?: string | null;
  startet: number;
  varighet_s: number;
  status: MoteStatus;
  lyd_slettet?: boolean;
  nytt_forsok?: boolean;
}

export interface MoteInfo {
  systemlyd: boolean;
  modell: boolean;
  modell_bytes: number;
  modell_laster: boolean;
  behold_lyd: boolean;
  andre_talere: boolean;
  referat_claude: boolean;
  claude_nokkel: boolean;
  claude_tillatt: boolean;
  sky: boolean;
}

export interface Linje {
  tekst?: string;
  beslutning?: boolean;
  tidligere?: string;
  under?: string[];
  sitat?: string;
  tid?: string;
  kilde_segment?: string;
}

export interface NesteSteg {
  hvem?: string;
  tekst?: string;
  frist?: string;
  sitat?: string;
  tid?: string;
  kilde_segment?: string;
}

export interface Seksjon {
  tittel?: string;
  punkter?: Linje[];
}

export interface Referat {
  kort?: string;
  tldr?: string;
  sammendrag?: string;
  seksjoner?: Seksjon[];
  besluttet?: Linje[];
  apne?: Linje[];
  neste_steg?: NesteSteg[];
}

export interface Replikk {
  sid: string;
  taler: string;
  tekst: string;
  tid: string;
}

export interface Taler {
  id: string;
  navn: string;
  farge: number;
}

export interface MoteDetalj {
  meta: MoteMeta;
  referat: Referat | null;
  kopi: string;
  markdown: string;
  notater: string;
  transkript: Replikk[];
  talere: Taler[];
  lesetid_min: number;
  tilbakemelding: { verdi: string; grunn?: string | null } | null;
}

export interface OpptakStatus {
  id: string;
  tittel: string;
  sekunder: number;
  mikrofon: number;
  system: number;
  systemlyd: boolean;
  dempet: boolean;
  skrivefeil: boolean;
  mikrofon_stille: boolean;
  system_borte: boolean;
  system_stille: boolean;
}

export interface Mappe {
  id: string;
  navn: string;
  opprettet: number;
  team?: boolean;
  kanDele?: boolean;
}

export interface TeamPunkt {
  tekst: string;
  hvem?: string;
  frist?: string;
}

export interface TeamReferat {
  id: string;
  tittel: string;
  sammendrag: string;
  forfatter: string;
  startet: number;
  mappe: string;
  deltakere: string[] | string;
  varighet_min: number;
  beslutninger: TeamPunkt[];
  oppgaver: TeamPunkt[];
  hovedpunkter: TeamPunkt[];
}

export interface TeamListe {
  mapper: { id: string; navn: string; rolle?: string | null }[];
  referater: TeamReferat[];
  synk: boolean;
  admin: boolean;
}

export interface Kilde {
  id: string;
  tittel: string;
  dato: string;
}

export interface ChatMelding {
  id: number;
  rolle: 'bruker' | 'assistent' | 'feil';
  tekst: string;
  kilder?: Kilde[];
  feil?: string;
  sporsmal?: string;
}
