import { act } from "@testing-library/react";

/** Waits on the real clock, which stays real while a test fakes only the interval timers. */
export async function until(check: () => boolean): Promise<void> {
  for (let waited = 0; !check(); waited += 10) {
    if (waited > 5_000) throw new Error("condition not met in time");
    await act(() => new Promise((done) => setTimeout(done, 10)));
  }
}
