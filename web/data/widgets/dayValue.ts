// Day values: a picked day is kept as 12:00 local time on that day, in epoch milliseconds, so that
// it names the same calendar day in every time zone offset the day can have.

/** Epoch milliseconds of 12:00:00.000 local time on the day of `d`. */
export function localNoon(d: Date): number {
  return new Date(d.getFullYear(), d.getMonth(), d.getDate(), 12, 0, 0, 0).getTime();
}

/** The first day of the month of `d`, local time. */
export function monthStart(d: Date): Date {
  return new Date(d.getFullYear(), d.getMonth(), 1);
}

/** The month the calendar opens on: the current one, kept within the allowed months. */
export function openingMonth(now: Date, fromDate?: Date, toDate?: Date): Date {
  let m = monthStart(now);
  if (fromDate && m < monthStart(fromDate)) m = monthStart(fromDate);
  if (toDate && m > monthStart(toDate)) m = monthStart(toDate);
  return m;
}
