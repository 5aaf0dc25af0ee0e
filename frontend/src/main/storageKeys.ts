// Every key the pages keep in the web view's local storage, in one place so that no two pages
// pick the same one. Values are text; the JSON ones are noted.
export const storageKeys = {
  bootFrameApp: 'kvisla.bootFrameApp', // "1" once the main shell was reached
  komIGang: 'kvisla.komIGang', // JSON {ferdig, sett, borte} of the getting-started checklist
  fornavn: 'kvisla.fornavn', // the cached first name
  theme: 'vimse.theme', // "system" | "light" | "dark"
  slikSkriverDu: 'kvisla.slikSkriverDu', // JSON of the four style choices the back end could not store
  pillGlass: 'kvisla.pillGlass', // JSON "green" | "black"
  moterKalenderSkjult: 'kvisla.moter.kalenderSkjult', // "1" when the meetings calendar strip is hidden
  notaterSynkSporsmalSkjult: 'kvisla.notater.synkSporsmal.skjult', // "1" when the sync question was dismissed
  ordlisteIntroLukket: 'kvisla.ordliste.introLukket', // "1" when the word list introduction was closed
  hjemTipsLukket: 'kvisla.hjem.tipsLukket',
  slikCardDismissed: 'kvisla.slikCardDismissed',
  oppsettSteg: 'kvisla.oppsettSteg',
  onboarding: 'vimse.onboarding',
} as const;

// A meeting's step state on the meetings page.
export function meetingStepKey(meetingId: string): string {
  return 'kvisla.steg.' + meetingId;
}

// Window events the pages send each other (not back-end events).
export const windowEvents = {
  tilbakemelding: 'kvisla:tilbakemelding', // open the feedback form
  komIGangLes: 'kvisl-kom-i-gang-les', // refresh the checklist
  fornavn: 'kvisla-fornavn', // the cached first name changed
} as const;
