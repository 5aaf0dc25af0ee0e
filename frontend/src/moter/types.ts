// The records the meetings page reads from the back end, as the back end describes them.

import type {
  ChatKilde,
  Mappe as StoredFolder,
  Status,
  Steg as NextStep,
} from '../theme/bindings/types.gen';

export type {
  Linje,
  MoteDetalj,
  MoteInfo,
  MoteMeta,
  OpptakStatus,
  Referat,
  Replikk,
  Seksjon,
  Taler,
  TeamListe,
  TeamPunkt,
  TeamReferat,
} from '../theme/bindings/types.gen';

export type MoteStatus = Status;
export type MoteSteg = Status['steg'];
export type NesteSteg = NextStep;
export type Kilde = ChatKilde;

// The page lists the team's folders beside its own ones and marks them so.
export interface MappeVisning extends StoredFolder {
  team?: boolean;
  kanDele?: boolean;
}

export interface ChatMelding {
  id: number;
  rolle: 'bruker' | 'assistent' | 'feil';
  tekst: string;
  kilder?: Kilde[];
  feil?: string;
  sporsmal?: string;
}
