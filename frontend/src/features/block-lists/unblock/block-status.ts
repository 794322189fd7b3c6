import { formatDistanceStrict } from "date-fns";

export interface BlockStatus {
  /** True while the block's daily window is running: removing it then takes the typed statement. */
  requiresUnblockConfirmation: boolean;
  /** "Ends in …" while active, "Starts in …" otherwise; null when the times cannot be read. */
  statusText: string | null;
}

const TIME_OF_DAY = /^(\d{2}):(\d{2})$/;

/** Minutes since midnight of an "HH:MM" text, or null when it is not a time of day. */
function minutesOfDay(text: string): number | null {
  const match = TIME_OF_DAY.exec(text);
  if (!match) return null;
  const hours = Number(match[1]);
  const minutes = Number(match[2]);
  if (hours > 23 || minutes > 59) return null;
  return hours * 60 + minutes;
}

/** The local moment `dayOffset` days after `now`'s date, at `minutes` past midnight. */
function dayAt(now: Date, dayOffset: number, minutes: number): Date {
  return new Date(
    now.getFullYear(),
    now.getMonth(),
    now.getDate() + dayOffset,
    Math.floor(minutes / 60),
    minutes % 60,
  );
}

/**
 * Distance between two moments in words, the unit picked by size (seconds under a minute, minutes
 * under an hour, hours under a day, then days) and the count rounded half up: "1 minute", "5 hours".
 */
export function distanceInWords(from: Date, to: Date): string {
  return formatDistanceStrict(from, to, { roundingMethod: "round" });
}

/**
 * Whether a daily window is running at `now`, and how long until it ends or next starts.
 * A window whose end is not after its start runs past midnight.
 */
export function blockStatus(startTime: string, endTime: string, now: Date): BlockStatus {
  const start = minutesOfDay(startTime);
  const end = minutesOfDay(endTime);
  if (start === null || end === null) {
    return { requiresUnblockConfirmation: false, statusText: null };
  }

  const current = now.getHours() * 60 + now.getMinutes();
  let active: boolean;
  let boundary: Date;
  if (end > start) {
    active = start <= current && current < end;
    // Once today's end has passed, both the next start and the next end are tomorrow's.
    const day = now < dayAt(now, 0, end) ? 0 : 1;
    boundary = dayAt(now, day, active ? end : start);
  } else {
    active = current >= start || current < end;
    if (!active) boundary = dayAt(now, 0, start);
    else boundary = dayAt(now, current >= start ? 1 : 0, end);
  }

  const distance = distanceInWords(now, boundary);
  return {
    requiresUnblockConfirmation: active,
    statusText: active ? `Ends in ${distance}` : `Starts in ${distance}`,
  };
}
