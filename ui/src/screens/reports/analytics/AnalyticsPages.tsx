// The analytics report pages, one file each; the router loads them together from here.

export { AbcAnalysisPage } from "./AbcAnalysisPage";
export { DoctorWiseSalesPage } from "./DoctorWiseSalesPage";
export { HourlySalesPage } from "./HourlySalesPage";
export { ManufacturerWiseSalesPage } from "./ManufacturerWiseSalesPage";
export { SalesmanCommissionPage } from "./SalesmanCommissionPage";
export { SlowMovingStockPage } from "./SlowMovingStockPage";
export { TopProductsPage } from "./TopProductsPage";
