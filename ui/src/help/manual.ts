// The user manual: one data file (manual.json) shown by the help page and
// drawn into the manual PDF the program carries (tools/manual_pdf.cpp).
import data from './manual.json';

export interface ManualSection {
  id: string;
  icon: string;
  title: string;
  where: string;
  intro?: string;
  steps: string[];
  tips?: string[];
}

export interface UserManual {
  title: string;
  subtitle: string;
  sections: ManualSection[];
}

export const userManual: UserManual = data;
