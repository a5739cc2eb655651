export { DateRangeBar } from "./DateRangeBar";
export { presetRange, rangeCaption, PRESETS, type Preset } from "./dateRange";
export {
  buildCsv,
  csvCell,
  downloadCsv,
  saveFileAs,
  fileWentOut,
  browserDownload,
  fileExtension,
  fileDate,
  fileNamePart,
  type CsvCell,
  type CsvRows,
  type SaveOutcome,
} from "./csv";
export { LoadFailureRow, LoadFailureNotice } from "../../../components/ui/LoadFailure";
