/**
 * The user's picture as the page may show it: only an image carried in the address itself. Any
 * other address would have the page load whatever the account service names, from anywhere.
 */
export function avatarImage(image: string | null | undefined): string | undefined {
  return image && /^data:image\//i.test(image) ? image : undefined;
}
