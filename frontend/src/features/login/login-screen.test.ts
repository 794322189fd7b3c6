import { webPageAddress } from "./login-screen";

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
