import { racks } from "../../api/client";
import type { Rack } from "../../api/types";
import { MasterScreen, type MasterConfig } from "./MasterScreen";
import { dash, listOf } from "./masterCells";
import * as M from "./masterForms";

const RACKS: MasterConfig<Rack, M.RackForm, ReturnType<typeof M.rackInput>> = {
  kind: "rack",
  family: "racks",
  title: "Racks",
  subtitle: "Physical shelf locations to organize stock and speed up picking.",
  searchPlaceholder: "Search code or label…",
  newLabel: "+ New rack",
  sheetDescription: "Codes must be unique per branch. Use short codes like A1, B2, COLD.",
  narrow: true,
  empty: {
    icon: "🗄️",
    title: "No racks yet",
    text: "Rack codes (A1, B2, COLD, etc.) make stock pickable faster and let you label bins.",
    button: "Add your first rack",
  },
  columns: [
    { id: "code", header: "Code", cell: (r) => <span className="font-mono font-medium">{r.code}</span> },
    { id: "label", header: "Label" },
    { id: "description", header: "Description", value: (r) => dash(r.description) },
  ],
  fields: [
    {
      name: "code",
      label: "Code",
      required: true,
      placeholder: "e.g., A1, COLD, EXP",
      hint: "Short identifier — printed on bin labels",
    },
    { name: "label", label: "Label", required: true, placeholder: "e.g., Aisle A, Shelf 1" },
    { name: "description", label: "Description", placeholder: "Optional notes (e.g., 'refrigerated, 2-8°C')" },
  ],
  schema: M.rackSchema,
  defaults: M.rackDefaults,
  toForm: (r) => M.formTexts(M.rackDefaults, r as unknown as Record<string, unknown>),
  toInput: (v) => M.rackInput(M.rackSchema.parse(v)),
  api: { list: listOf(racks.list), create: racks.create, update: racks.update, remove: racks.remove },
  label: (r) => r.code,
  editTitle: (r) => `Edit rack ${r.code}`,
  addedText: (code) => `Added rack ${code}`,
};

export const RacksScreen = () => <MasterScreen config={RACKS} />;
