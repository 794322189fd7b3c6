import { act, fireEvent, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useState } from "react";
import { blockStatus } from "./block-status";
import { unblockStatements } from "./statements";
import { UnblockButton, useBlockStatus } from "./unblock-button";
import { UnblockConfirmation } from "./unblock-confirmation";

// Math.random() of 0 draws the first statement, just under 1 the last.
const first = unblockStatements[0];
const last = unblockStatements[unblockStatements.length - 1];

function Harness({ isSubmitting = false, onConfirm = () => {} }) {
  const [open, setOpen] = useState(false);
  return (
    <>
      <button onClick={() => setOpen(true)}>open</button>
      <UnblockConfirmation
        open={open}
        onOpenChange={setOpen}
        targetLabel="example.com"
        resourceKind="website"
        isSubmitting={isSubmitting}
        onConfirm={onConfirm}
      />
    </>
  );
}

function openDialog() {
  fireEvent.click(screen.getByText("open"));
  return screen.getByRole("textbox", { name: "Typed paragraph" }) as HTMLTextAreaElement;
}

const unblockButton = () => screen.getByRole("button", { name: "Unblock" });

describe("UnblockConfirmation", () => {
  it("speaks of the target and its kind", () => {
    render(<Harness />);
    openDialog();
    expect(screen.getByRole("heading", { name: "Unblock example.com?" })).toBeInTheDocument();
    expect(
      screen.getByText(/^You chose to block this website on your own computer\. You can undo/),
    ).toBeInTheDocument();
  });

  it("confirms once the statement is typed exactly", async () => {
    vi.spyOn(Math, "random").mockReturnValue(0);
    const onConfirm = vi.fn();
    render(<Harness onConfirm={onConfirm} />);
    const area = openDialog();
    expect(screen.getByText(first)).toBeInTheDocument();

    // The browser tests type it key by key; here the last key is enough to unlock.
    fireEvent.change(area, { target: { value: first.slice(0, -1) } });
    expect(unblockButton()).toBeDisabled();
    await userEvent.setup({ delay: null }).type(area, first.slice(-1));
    expect(unblockButton()).toBeEnabled();
    fireEvent.click(unblockButton());
    expect(onConfirm).toHaveBeenCalledTimes(1);
  });

  it.each([
    ["an extra trailing space", `${first} `],
    ["a changed letter case", first.replace("I", "i")],
    ["a missing final full stop", first.slice(0, -1)],
    ["nothing", ""],
  ])("stays locked with %s", (_case, typed) => {
    vi.spyOn(Math, "random").mockReturnValue(0);
    render(<Harness />);
    fireEvent.change(openDialog(), { target: { value: typed } });
    expect(unblockButton()).toBeDisabled();
  });

  it.each([
    ["paste", (area: HTMLElement) => fireEvent.paste(area)],
    ["copy", (area: HTMLElement) => fireEvent.copy(area)],
    ["cut", (area: HTMLElement) => fireEvent.cut(area)],
    ["drop", (area: HTMLElement) => fireEvent.drop(area)],
    ["Ctrl+V", (area: HTMLElement) => fireEvent.keyDown(area, { key: "v", ctrlKey: true })],
    ["Ctrl+Shift+V", (area: HTMLElement) => fireEvent.keyDown(area, { key: "V", ctrlKey: true })],
    ["Cmd+C", (area: HTMLElement) => fireEvent.keyDown(area, { key: "c", metaKey: true })],
    ["Ctrl+X", (area: HTMLElement) => fireEvent.keyDown(area, { key: "x", ctrlKey: true })],
    [
      "Ctrl+Insert",
      (area: HTMLElement) => fireEvent.keyDown(area, { key: "Insert", ctrlKey: true }),
    ],
  ])("refuses %s", (_way, act) => {
    render(<Harness />);
    // fireEvent answers false when a handler cancelled the event.
    expect(act(openDialog())).toBe(false);
  });

  it("lets plain typing and Enter through", () => {
    render(<Harness />);
    const area = openDialog();
    expect(fireEvent.keyDown(area, { key: "v" })).toBe(true);
    expect(fireEvent.keyDown(area, { key: "Enter" })).toBe(true);
  });

  it("draws again and empties the text on every opening", () => {
    const random = vi.spyOn(Math, "random").mockReturnValue(0);
    render(<Harness />);
    fireEvent.change(openDialog(), { target: { value: "half typed" } });
    fireEvent.click(screen.getByRole("button", { name: "Keep blocked" }));
    expect(screen.queryByRole("dialog")).not.toBeInTheDocument();

    random.mockReturnValue(0.999);
    expect(openDialog()).toHaveValue("");
    expect(screen.getByText(last)).toBeInTheDocument();
  });

  it("takes no input while the removal runs", () => {
    render(<Harness isSubmitting />);
    expect(openDialog()).toBeDisabled();
    expect(screen.getByRole("button", { name: "Keep blocked" })).toBeDisabled();
    expect(unblockButton()).toBeDisabled();
  });
});

describe("UnblockButton", () => {
  afterEach(() => vi.useRealTimers());

  function Row({
    start,
    end,
    onRemove,
  }: {
    start: string;
    end: string;
    onRemove: () => Promise<void>;
  }) {
    const status = useBlockStatus(start, end);
    return (
      <div>
        <span>{status.statusText}</span>
        <UnblockButton
          status={status}
          targetLabel="example.com"
          resourceKind="website"
          busy={false}
          onRemove={onRemove}
        />
      </div>
    );
  }

  it("removes at once outside the window", () => {
    vi.useFakeTimers({ now: new Date(2026, 5, 10, 8, 0) });
    const onRemove = vi.fn(async () => {});
    render(<Row start="09:00" end="17:00" onRemove={onRemove} />);
    expect(screen.getByText("Starts in 1 hour")).toBeInTheDocument();
    fireEvent.click(unblockButton());
    expect(onRemove).toHaveBeenCalledTimes(1);
    expect(screen.queryByRole("dialog")).not.toBeInTheDocument();
  });

  it("removes at once when the times cannot be read", () => {
    const onRemove = vi.fn(async () => {});
    render(<Row start="9" end="" onRemove={onRemove} />);
    fireEvent.click(unblockButton());
    expect(onRemove).toHaveBeenCalledTimes(1);
  });

  it("asks inside the window, and stops asking when the window ends", () => {
    vi.useFakeTimers({ now: new Date(2026, 5, 10, 16, 59, 58) });
    const onRemove = vi.fn(async () => {});
    render(<Row start="09:00" end="17:00" onRemove={onRemove} />);
    fireEvent.click(unblockButton());
    expect(screen.getByRole("dialog")).toBeInTheDocument();
    expect(onRemove).not.toHaveBeenCalled();

    act(() => vi.advanceTimersByTime(3000));
    expect(screen.queryByRole("dialog")).not.toBeInTheDocument();
    expect(screen.getByText("Starts in 16 hours")).toBeInTheDocument();
    fireEvent.click(unblockButton());
    expect(onRemove).toHaveBeenCalledTimes(1);
  });

  it("closes the dialog once the confirmed removal has been tried", async () => {
    vi.spyOn(Math, "random").mockReturnValue(0);
    const now = new Date(2026, 5, 10, 12, 0);
    expect(blockStatus("09:00", "17:00", now).requiresUnblockConfirmation).toBe(true);
    vi.useFakeTimers({ now, toFake: ["Date"] });
    let finish = () => {};
    const onRemove = vi.fn(() => new Promise<void>((resolve) => (finish = resolve)));
    render(<Row start="09:00" end="17:00" onRemove={onRemove} />);
    fireEvent.click(unblockButton());
    fireEvent.change(screen.getByRole("textbox"), { target: { value: first } });
    fireEvent.click(screen.getAllByRole("button", { name: "Unblock" }).at(-1)!);
    expect(onRemove).toHaveBeenCalledTimes(1);
    expect(screen.getByRole("dialog")).toBeInTheDocument();
    await act(async () => finish());
    expect(screen.queryByRole("dialog")).not.toBeInTheDocument();
  });
});
