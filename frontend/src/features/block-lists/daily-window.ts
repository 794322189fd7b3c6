import { addMinutes, format } from "date-fns";
import { z } from "zod";

/** Two-digit hour 00-23, a colon, two-digit minute 00-59. */
export const timeOfDayPattern = /^([01]\d|2[0-3]):[0-5]\d$/;

export interface DailyWindow {
  startTime: string;
  endTime: string;
}

const windowFields = {
  startTime: z.string().regex(timeOfDayPattern, "Enter a valid start time."),
  endTime: z.string().regex(timeOfDayPattern, "Enter a valid end time."),
};

/**
 * A block request: the given fields, then the daily window's two times, which must differ. An end
 * earlier than the start is fine: the window then runs past midnight.
 */
export function blockRequestSchema<Shape extends z.ZodRawShape>(fields: Shape) {
  return z
    .object({ ...fields, ...windowFields })
    .refine((request) => (request as DailyWindow).startTime !== (request as DailyWindow).endTime, {
      path: ["endTime"],
      message: "End time must be different from start time.",
    });
}

export const dailyWindowSchema = blockRequestSchema({});

/** The message of the first rule a value breaks, in the order the rules are declared. */
export function firstBrokenRule(schema: z.ZodType, value: unknown): string | null {
  return schema.safeParse(value).error?.issues[0]?.message ?? null;
}

/** Throws with the first broken rule's message, if any. */
export function checkRequest(schema: z.ZodType, value: unknown): void {
  const broken = firstBrokenRule(schema, value);
  if (broken) throw new Error(broken);
}

/** A new window starts now and lasts 15 minutes, wrapping past midnight. */
export function defaultDailyWindow(now: Date): DailyWindow {
  return { startTime: format(now, "HH:mm"), endTime: format(addMinutes(now, 15), "HH:mm") };
}
