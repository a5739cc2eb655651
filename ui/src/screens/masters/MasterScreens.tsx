// The masters other than products, each in its own file, and their hub.

export { MastersHub } from "./MastersHub";
export { SuppliersScreen } from "./SuppliersScreen";
export { CustomersScreen } from "./CustomersScreen";
export { DoctorsScreen } from "./DoctorsScreen";
export { RacksScreen } from "./RacksScreen";
export { SalesmenScreen } from "./SalesmenScreen";
export { BanksScreen } from "./BanksScreen";
