import { z } from "zod";
import { emailField, nameField } from "@/lib/account-rules";

export const profileSchema = z
  .object({
    name: nameField,
    email: emailField,
    currentPassword: z.string(),
    newPassword: z.string(),
    confirmNewPassword: z.string(),
  })
  .superRefine((values, context) => {
    const { currentPassword, newPassword, confirmNewPassword } = values;
    // The password rules only apply once the user starts a password change.
    if (currentPassword === "" && newPassword === "" && confirmNewPassword === "") return;
    if (currentPassword === "") {
      context.addIssue({
        code: "custom",
        path: ["currentPassword"],
        message: "Current password is required.",
      });
    }
    // Characters as the service counts them: one per code point.
    if ([...newPassword].length < 8) {
      context.addIssue({
        code: "custom",
        path: ["newPassword"],
        message: "Password must be at least 8 characters.",
      });
    }
    if (confirmNewPassword !== newPassword) {
      context.addIssue({
        code: "custom",
        path: ["confirmNewPassword"],
        message: "Passwords do not match.",
      });
    }
  });

export type ProfileValues = z.infer<typeof profileSchema>;

export interface ProfileChanges {
  name: string | null;
  email: string | null;
  password: { current: string; next: string } | null;
}

/** What a save has to send, compared exactly (letter case counts) with the opening values. */
export function profileChanges(
  opened: { name: string; email: string },
  values: ProfileValues,
): ProfileChanges {
  return {
    name: values.name !== opened.name ? values.name : null,
    email: values.email !== opened.email ? values.email : null,
    password:
      values.newPassword !== ""
        ? { current: values.currentPassword, next: values.newPassword }
        : null,
  };
}

/** Up to two initials from the first two words of a name; "U" when it has none. */
export function initialsOf(name: string): string {
  const initials = name
    .split(" ")
    .filter((word) => word !== "")
    .slice(0, 2)
    .map((word) => word.charAt(0).toUpperCase())
    .join("");
  return initials || "U";
}
