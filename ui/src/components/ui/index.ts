export { Button, buttonClasses, type ButtonProps, type ButtonVariant, type ButtonSize } from "./Button";
export { ReasonButton, type ReasonButtonProps } from "./ReasonButton";
export { TextField, SelectField, SearchBox, DebouncedSearchBox, slugLabel, type SelectOption } from "./fields";
export { A4PrintPage, PageHeader, Card, CardHeader, CardBody, CardFooter, StatCard, HubTile, Badge, EmptyState, Kbd } from "./display";
export { DataTable, type DataColumn } from "./DataTable";
export { SideSheet } from "./SideSheet";
export { Logo, Wordmark, CreditLine } from "./Brand";
export type { Tone } from "./tones";
export { LoadFailureRow, LoadFailureNotice } from "./LoadFailure";
