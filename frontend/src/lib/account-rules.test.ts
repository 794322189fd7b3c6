import type { z } from "zod";
// The same table of cases runs against the account service's own checks.
import fixture from "../../../tests/fixtures/account-rules.json";
import { emailField, nameField } from "./account-rules";

const messageOf = (field: z.ZodType, value: string) =>
  field.safeParse(value).error?.issues[0]?.message ?? "";

describe.each([
  ["e-mail", emailField, fixture.email],
  ["name", nameField, fixture.name],
])("%s rule", (_, field, cases) => {
  it.each(cases)("$value: $message", ({ value, message }) => {
    expect(messageOf(field, value)).toBe(message);
  });
});
