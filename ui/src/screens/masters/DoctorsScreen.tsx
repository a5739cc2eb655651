import { doctors } from "../../api/client";
import type { Doctor } from "../../api/types";
import { MasterScreen, type MasterConfig } from "./MasterScreen";
import { dash, listOf } from "./masterCells";
import * as M from "./masterForms";

const DOCTORS: MasterConfig<Doctor, M.DoctorForm, ReturnType<typeof M.doctorInput>> = {
  kind: "doctor",
  family: "doctors",
  title: "Doctors",
  subtitle: "Prescribers — captured against Schedule H/H1 sales for compliance.",
  searchPlaceholder: "Search name, reg. no., phone…",
  newLabel: "+ New doctor",
  sheetDescription: "Registration number is needed for Schedule H/H1 prescription compliance.",
  empty: {
    icon: "🩺",
    title: "No doctors yet",
    text: "Doctor records are required for Schedule H/H1 prescription compliance. Add prescribers as you encounter them.",
    button: "Add your first doctor",
  },
  columns: [
    { id: "name", header: "Name", cell: (r) => <span className="font-medium">{r.name}</span> },
    { id: "registration_no", header: "Reg. no.", value: (r) => dash(r.registration_no) },
    { id: "hospital_or_clinic", header: "Hospital / clinic", value: (r) => dash(r.hospital_or_clinic) },
    { id: "phone", header: "Phone", value: (r) => dash(r.phone) },
  ],
  fields: [
    { name: "name", label: "Name", required: true },
    {
      name: "registration_no",
      label: "Registration no.",
      placeholder: "MCI / state council number",
      hint: "Required for Schedule H/H1 prescriptions",
    },
    { name: "hospital_or_clinic", label: "Hospital / clinic" },
    { name: "phone", label: "Phone", type: "tel" },
    { name: "notes", label: "Notes", wide: true, placeholder: "Specialty, internal notes" },
  ],
  schema: M.doctorSchema,
  defaults: M.doctorDefaults,
  toForm: (r) => M.formTexts(M.doctorDefaults, r as unknown as Record<string, unknown>),
  toInput: (v) => M.doctorInput(M.doctorSchema.parse(v)),
  api: { list: listOf(doctors.list), create: doctors.create, update: doctors.update, remove: doctors.remove },
  label: (r) => r.name,
};

export const DoctorsScreen = () => <MasterScreen config={DOCTORS} />;
