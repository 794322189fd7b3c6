declare module "punycode" {
  /** Turns the ASCII labels ("xn--...") of a domain name into Unicode; others stay as they are. */
  export function toUnicode(domain: string): string;
}
