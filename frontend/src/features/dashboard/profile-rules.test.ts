import { type ProfileValues, initialsOf, profileChanges, profileSchema } from "./profile-rules";

const opened = { name: "Ada Lovelace", email: "ada@example.com" };
const form = (changes: Partial<ProfileValues>): ProfileValues => ({
  ...opened,
  currentPassword: "",
  newPassword: "",
  confirmNewPassword: "",
  ...changes,
});

// Each failed rule's message, by field.
function failures(values: ProfileValues): Record<string, string> {
  const issues = profileSchema.safeParse(values).error?.issues ?? [];
  return Object.fromEntries(issues.map((issue) => [issue.path.join("."), issue.message]));
}

describe("profile rules", () => {
  it.each<[string, Partial<ProfileValues>, Record<string, string>]>([
    ["the opening values", {}, {}],
    ["a name of one space", { name: " " }, {}],
    [
      "an empty name and a bad address",
      { name: "", email: "ada@" },
      {
        name: "Name is required.",
        email: "Enter a valid email address.",
      },
    ],
    [
      "only the current password",
      { currentPassword: "secret" },
      {
        newPassword: "Password must be at least 8 characters.",
      },
    ],
    [
      "a new password without the current one",
      {
        newPassword: "long enough",
        confirmNewPassword: "long enough",
      },
      { currentPassword: "Current password is required." },
    ],
    [
      "a short, unconfirmed new password",
      { currentPassword: "old", newPassword: "short" },
      {
        newPassword: "Password must be at least 8 characters.",
        confirmNewPassword: "Passwords do not match.",
      },
    ],
    [
      "four emoji: eight UTF-16 units, four characters",
      { currentPassword: "old", newPassword: "😀😀😀😀", confirmNewPassword: "😀😀😀😀" },
      { newPassword: "Password must be at least 8 characters." },
    ],
    [
      "a confirmation that differs in case",
      {
        currentPassword: "old",
        newPassword: "Long enough",
        confirmNewPassword: "long enough",
      },
      { confirmNewPassword: "Passwords do not match." },
    ],
    [
      "a complete password change",
      {
        currentPassword: "old",
        newPassword: "12345678",
        confirmNewPassword: "12345678",
      },
      {},
    ],
  ])("%s", (_case, changes, expected) => {
    expect(failures(form(changes))).toEqual(expected);
  });
});

describe("profile changes", () => {
  it("finds nothing to save in the opening values", () => {
    expect(profileChanges(opened, form({}))).toEqual({ name: null, email: null, password: null });
  });

  it("counts a change of letter case, and wants a password change only with a new password", () => {
    expect(
      profileChanges(opened, form({ name: "ada lovelace", email: "Ada@example.com" })),
    ).toEqual({ name: "ada lovelace", email: "Ada@example.com", password: null });
    expect(profileChanges(opened, form({ currentPassword: "old" })).password).toBeNull();
    expect(
      profileChanges(opened, form({ currentPassword: "old", newPassword: "new secret" })).password,
    ).toEqual({ current: "old", next: "new secret" });
  });
});

describe("initials", () => {
  it.each([
    ["Ada", "A"],
    ["ada lovelace", "AL"],
    ["Grace Brewster Hopper", "GB"],
    ["  Alan   Turing  ", "AT"],
    ["   ", "U"],
    ["", "U"],
  ])("%j → %j", (name, initials) => {
    expect(initialsOf(name)).toBe(initials);
  });
});
