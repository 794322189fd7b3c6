import { MonitorIcon } from "lucide-react";
import { useState } from "react";
import { Label } from "@/components/ui/label";
import {
  Select,
  SelectContent,
  SelectItem,
  SelectTrigger,
  SelectValue,
} from "@/components/ui/select";
import {
  BlockButton,
  BlockList,
  BlockRow,
  BlockScreen,
  MessageLines,
  useListScreen,
} from "@/features/websites/block-screen";
import { type DailyWindow, checkRequest } from "@/features/websites/daily-window";
import { DailyWindowDialog } from "@/features/websites/daily-window-dialog";
import {
  useAddSoftwareBlock,
  useBlockedSoftware,
  useInstalledSoftware,
  useRemoveSoftwareBlock,
} from "@/lib/block-lists/block-lists";
import { type InstalledSoftware, useBridgeReady } from "@/lib/bridge/bridge";
import {
  pickerOptions,
  processNameFromSelection,
  softwareBlockRequestSchema,
} from "./software-request";

/** A program's icon from the catalogue, or a generic monitor where it has none. */
function ProgramIcon({ program }: { program?: InstalledSoftware }) {
  if (!program?.iconBase64)
    return <MonitorIcon className="size-4 shrink-0 text-muted-foreground" />;
  return (
    <img
      src={`data:image/png;base64,${program.iconBase64}`}
      alt=""
      className="size-4 shrink-0 rounded-sm object-contain"
    />
  );
}

export function SoftwareScreen() {
  const bridgeReady = useBridgeReady();
  const list = useBlockedSoftware(bridgeReady);
  const catalogue = useInstalledSoftware(bridgeReady);
  const add = useAddSoftwareBlock();
  const remove = useRemoveSoftwareBlock();
  const screen = useListScreen({
    list,
    otherLoads: [catalogue],
    changes: [add, remove],
    loadFallback: "Could not load blocked software",
    actionFallback: "Software action failed",
  });
  const [selected, setSelected] = useState("");
  const [dialogOpen, setDialogOpen] = useState(false);

  const programs = catalogue.data ?? [];
  const blocks = list.data ?? [];
  const programOf = (processName: string) =>
    programs.find((program) => program.processName === processName);
  const labelOf = (processName: string) => programOf(processName)?.name ?? processName;

  const blockSoftware = async (window: DailyWindow) => {
    const saved = await screen.addBlock(
      () => {
        const processName = processNameFromSelection(selected);
        checkRequest(softwareBlockRequestSchema, { softwareProcessName: processName, ...window });
        return processName;
      },
      (processName) => add.mutateAsync({ processName, ...window }),
      window,
      { invalid: "Invalid software block request", failed: "Could not save the blocked software" },
    );
    if (saved) {
      setSelected("");
      setDialogOpen(false);
    }
  };

  return (
    <BlockScreen title="Block software" bridgeReady={bridgeReady}>
      <div className="flex flex-col gap-2">
        <Label htmlFor="software-select" className="text-body-md font-light text-ink">
          Installed software
        </Label>
        <Select value={selected} onValueChange={setSelected} disabled={screen.busy || !bridgeReady}>
          <SelectTrigger id="software-select" className="w-full">
            <SelectValue placeholder="Select a software" />
          </SelectTrigger>
          <SelectContent className="max-h-72">
            {pickerOptions(programs, blocks).map((program) => (
              <SelectItem key={program.processName} value={program.processName}>
                <span className="flex min-w-0 items-center gap-2">
                  <ProgramIcon program={program} />
                  <span className="truncate">{program.name}</span>
                </span>
              </SelectItem>
            ))}
          </SelectContent>
        </Select>
        <BlockButton
          disabled={screen.busy || selected === "" || !bridgeReady}
          onClick={() => {
            screen.openingDialog();
            setDialogOpen(true);
          }}
        />
      </div>
      <MessageLines error={screen.errorLine} success={screen.success} />
      <BlockList
        loading={list.isPending}
        refreshDisabled={screen.busy || list.isFetching}
        onRefresh={() => void screen.refresh()}
        emptyText="No software blocked yet."
      >
        {blocks.map((block) => (
          <BlockRow
            key={block.id}
            icon={<ProgramIcon program={programOf(block.processName)} />}
            label={labelOf(block.processName)}
            startTime={block.startTime}
            endTime={block.endTime}
            resourceKind="software"
            busy={screen.busy}
            onRemove={() =>
              screen.removeBlock(
                () => remove.mutateAsync(block.id),
                block.processName,
                "Could not unblock the software",
              )
            }
          />
        ))}
      </BlockList>
      <DailyWindowDialog
        open={dialogOpen}
        onOpenChange={setDialogOpen}
        title="Daily software block"
        subject={<span className="font-medium">{labelOf(selected)}</span>}
        error={screen.error}
        submitting={add.isPending}
        onSubmit={blockSoftware}
      />
    </BlockScreen>
  );
}
