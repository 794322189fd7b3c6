import { unblockStatements } from "./statements";

describe("unblock statements", () => {
  it("are twelve different ones", () => {
    expect(new Set(unblockStatements).size).toBe(12);
  });

  it.each(unblockStatements.map((text, index) => [index, text]))(
    "#%i is two plain sentences of 245-286 characters and 47-56 words",
    (_index, text) => {
      expect(text).toMatch(/^[\x20-\x7e]+$/); // printable ASCII, no line breaks
      expect(text.length).toBeGreaterThanOrEqual(245);
      expect(text.length).toBeLessThanOrEqual(286);
      const words = text.split(" ");
      expect(words.length).toBeGreaterThanOrEqual(47);
      expect(words.length).toBeLessThanOrEqual(56);
      expect(text.match(/[.!?](?= |$)/g)).toHaveLength(2);
      expect(text).toMatch(/[.!?]$/);
    },
  );

  it("name the product in one of them", () => {
    expect(unblockStatements.filter((text) => text.includes("Hushgate"))).toHaveLength(1);
  });
});
