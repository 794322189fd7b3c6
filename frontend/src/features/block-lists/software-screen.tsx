import { MonitorIcon } from "lucide-react";
import { Label } from "@/components/ui/label";
import {
  Select,
  SelectContent,
  SelectItem,
  SelectTrigger,
  SelectValue,
} from "@/components/ui/select";
import { useInstalledSoftware } from "@/lib/block-lists/block-lists";
import { type InstalledSoftware, useBridgeReady } from "@/lib/bridge/bridge";
import { BlockListScreen } from "./block-screen";
import { checkRequest } from "./daily-window";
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
  const catalogue = useInstalledSoftware(bridgeReady);
  const programs = catalogue.data ?? [];
  const programOf = (processName: string) =>
    programs.find((program) => program.processName === processName);
  const labelOf = (processName: string) => programOf(processName)?.name ?? processName;

  return (
    <BlockListScreen
      kind="software"
      bridgeReady={bridgeReady}
      otherLoads={[catalogue]}
      picker={({ value, onChange, busy, blocks }) => (
        <>
          <Label htmlFor="software-select" className="text-body-md font-light text-ink">
            Installed software
          </Label>
          <Select value={value} onValueChange={onChange} disabled={busy || !bridgeReady}>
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
        </>
      )}
      prepare={(selected, window) => {
        const processName = processNameFromSelection(selected);
        checkRequest(softwareBlockRequestSchema, { softwareProcessName: processName, ...window });
        return processName;
      }}
      subject={(selected) => <span className="font-medium">{labelOf(selected)}</span>}
      row={(block) => ({
        icon: <ProgramIcon program={programOf(block.processName)} />,
        label: labelOf(block.processName),
        removed: block.processName,
      })}
    />
  );
}
