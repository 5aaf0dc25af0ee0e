// How an upcoming meeting's time reads: now, a clock time today, tomorrow, or weekday and time.
import { isNow, type Hendelse } from '../services/calendar';

export type MeetingTime = { key: 'now' } | { key: 'today'; at: Date } | { key: 'tomorrow'; at: Date } | { key: 'later'; at: Date };

export function meetingTime(event: Pick<Hendelse, 'start' | 'slutt'>, now: Date): MeetingTime {
  if (isNow(event, now.getTime())) return { key: 'now' };
  const at = new Date(typeof event.start === 'number' ? event.start : Date.parse(event.start));
  const day = (d: Date) => new Date(d.getFullYear(), d.getMonth(), d.getDate()).getTime();
  const diff = Math.round((day(at) - day(now)) / 86400000);
  if (diff === 0) return { key: 'today', at };
  if (diff === 1) return { key: 'tomorrow', at };
  return { key: 'later', at };
}
