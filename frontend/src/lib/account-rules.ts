import { z } from "zod";

// The account fields' rules, which the account service applies as well, with the same texts.

// A local part of letters, digits and _ ' + - . that neither starts with a full stop nor ends in
// one or an apostrophe; no two full stops in a row anywhere; a domain of letter/digit/hyphen labels
// ending in a top-level label of at least two letters.
export const emailPattern =
  /^(?!\.)(?!.*\.\.)[A-Za-z0-9_'+\-.]*[A-Za-z0-9_+-]@(?:[A-Za-z0-9][A-Za-z0-9-]*\.)+[A-Za-z]{2,}$/;

/** The e-mail field of the sign-in and profile forms; the value is taken as typed. */
export const emailField = z.string().regex(emailPattern, "Enter a valid email address.");

/** The display name of the profile form: anything but empty, taken as typed. */
export const nameField = z.string().min(1, "Name is required.");
