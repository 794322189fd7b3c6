import { emailPattern } from "./email-rule";
import { webPageAddress } from "./login-screen";

describe("e-mail rule", () => {
  it.each([
    "ada@example.com",
    "Ada.Lovelace@Example.COM",
    "o'neil+news_1-x@mail.example.co.uk",
    "a@b.cd",
    "x@1st-example.io",
  ])("accepts %j", (address) => {
    expect(emailPattern.test(address)).toBe(true);
  });

  it.each([
    ["", "empty"],
    ["ada.example.com", "no at sign"],
    ["ada@", "no domain"],
    ["@example.com", "no local part"],
    [".ada@example.com", "local part starting with a full stop"],
    ["ada.@example.com", "local part ending in a full stop"],
    ["ada'@example.com", "local part ending in an apostrophe"],
    ["ada..lovelace@example.com", "two full stops in the local part"],
    ["ada@example..com", "two full stops in the domain"],
    ["ada@example.c", "one-letter top level"],
    ["ada@example.c0m", "digit in the top level"],
    ["ada@-example.com", "label starting with a hyphen"],
    ["ada@example", "no top level"],
    ["ada lovelace@example.com", "space"],
    [" ada@example.com", "leading space (nothing is trimmed)"],
    ["adä@example.com", "letter outside A-Z"],
  ])("refuses %j (%s)", (address) => {
    expect(emailPattern.test(address)).toBe(false);
  });
});

describe("web page address", () => {
  it.each([
    ["https://hushgate.example", "https://hushgate.example/signup"],
    ["https://hushgate.example/", "https://hushgate.example/signup"],
    ["https://hushgate.example/#pricing", "https://hushgate.example/signup"],
    ["https://hushgate.example/app/#/x/", "https://hushgate.example/app/signup"],
  ])("%j → %j", (base, address) => {
    expect(webPageAddress("/signup", base)).toBe(address);
  });
});
