import { describe, expect, it } from "vitest";
import { avatarImage } from "./avatar-image";

describe("avatarImage", () => {
  it.each([
    ["data:image/png;base64,iVBORw0KGgo=", "data:image/png;base64,iVBORw0KGgo="],
    ["DATA:image/svg+xml,%3Csvg%2F%3E", "DATA:image/svg+xml,%3Csvg%2F%3E"],
    ["https://tracker.example/pixel.png", undefined],
    ["http://127.0.0.1:9/x.png", undefined],
    ["//evil.example/a.png", undefined],
    ["javascript:alert(1)", undefined],
    ["data:text/html,<script>alert(1)</script>", undefined],
    [" data:image/png;base64,AAAA", undefined],
    ["", undefined],
    [null, undefined],
    [undefined, undefined],
  ])("%j gives %j", (image, shown) => {
    expect(avatarImage(image)).toBe(shown);
  });
});
