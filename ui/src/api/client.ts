// The command client: one method per backend command the page may send,
// grouped by area. The screens call these and never write command names
// themselves (the print action of lib/platform sends `print_window`). A few
// methods no screen calls yet complete their areas: reading one master
// record or voucher by id, a bill's receipt as preview text, and the
// e-invoice request a bill would send. Every method forwards to
// invokeCommand with the argument object the backend expects; an optional
// structured argument left out is sent as null.

import { invokeCommand, type InvokeOptions } from "../lib/bridge";
import type * as T from "./types";

type Opts = InvokeOptions;
const call = <R>(command: string, args: object = {}, opts?: Opts) => invokeCommand<R>(command, args, opts);

export const bills = {
  list: (query: T.ListQuery | null = null) => call<T.BillSummary[]>("list_bills", { query }),
  get: (id: T.Id) => call<T.Bill | null>("get_bill", { id }),
  create: (input: T.BillInput, opts?: Opts) => call<T.PostedBill>("create_bill", { input }, opts),
  batchesForProduct: (productId: T.Id) => call<T.BatchForProduct[]>("batches_for_product", { productId }),
};

export const estimates = {
  list: (query: T.DocumentListQuery | null = null) => call<T.EstimateSummary[]>("list_estimates", { query }),
  get: (id: T.Id) => call<T.Estimate | null>("get_estimate", { id }),
  create: (input: T.EstimateInput) => call<T.Estimate>("create_estimate", { input }),
  cancel: (id: T.Id) => call<Omit<T.Estimate, "lines">>("cancel_estimate", { id }),
  markSent: (id: T.Id) => call<Omit<T.Estimate, "lines">>("mark_estimate_sent", { id }),
  markConverted: (estimateId: T.Id, billId: T.Id) =>
    call<Omit<T.Estimate, "lines">>("mark_estimate_converted", { estimateId, billId }),
};

export const deliveryChallans = {
  list: (query: T.DocumentListQuery | null = null) =>
    call<T.DeliveryChallanSummary[]>("list_delivery_challans", { query }),
  get: (id: T.Id) => call<T.DeliveryChallan | null>("get_delivery_challan", { id }),
  create: (input: T.DeliveryChallanInput) => call<T.DeliveryChallan>("create_delivery_challan", { input }),
  cancel: (id: T.Id) => call<Omit<T.DeliveryChallan, "lines">>("cancel_delivery_challan", { id }),
  markDelivered: (id: T.Id) => call<Omit<T.DeliveryChallan, "lines">>("mark_delivery_challan_delivered", { id }),
  createFromBill: (billId: T.Id) => call<T.DeliveryChallan>("create_dc_from_bill", { billId }),
  findByBill: (billId: T.Id) => call<Omit<T.DeliveryChallan, "lines"> | null>("find_dc_by_bill", { billId }),
};

const byRange =
  <R>(command: string) =>
  (range: T.DateRange | null = null) =>
    call<R>(command, { range });

export const reports = {
  salesRegister: byRange<T.SalesRegister>("report_sales_register"),
  gstSummary: byRange<T.GstSummary>("report_gst_summary"),
  scheduleHRegister: byRange<T.RegisterLine[]>("report_schedule_h_register"),
  customerAging: () => call<T.CustomerAgingRow[]>("report_customer_aging"),
  dailyTotals: byRange<T.DailyTotalsRow[]>("report_daily_totals"),
  dayBook: byRange<T.DayBook>("report_day_book"),
  /** The first page (500 batches) with the totals of all; `next` says where the rest starts. */
  stockValuation: () => call<T.StockValuationPage>("report_stock_valuation"),
  stockValuationPage: (query: T.StockValuationQuery) => call<T.StockValuationPage>("report_stock_valuation", { query }),
  saltWiseSales: byRange<T.SaltWiseRow[]>("report_salt_wise_sales"),
  /** With a targetPath the backend writes the XML there and replies its size and first characters. */
  exportTallyXml: (input: T.TallyExportInput, targetPath: string | null = null) =>
    call<T.TallyExport>("export_tally_xml", { input, targetPath }),
  topProducts: (query: T.TopProductsQuery | null = null) => call<T.TopProductRow[]>("report_top_products", { query }),
  slowMovingStock: (query: T.SlowMovingQuery | null = null) =>
    call<T.SlowMovingRow[]>("report_slow_moving_stock", { query }),
  doctorWiseSales: byRange<T.DoctorWiseRow[]>("report_doctor_wise_sales"),
  supplierAging: () => call<T.SupplierAgingRow[]>("report_supplier_aging"),
  narcoticRegister: byRange<T.RegisterLine[]>("report_narcotic_register"),
  manufacturerWiseSales: byRange<T.ManufacturerWiseRow[]>("report_manufacturer_wise_sales"),
  abcAnalysis: byRange<T.AbcAnalysis>("report_abc_analysis"),
  hourlySales: byRange<T.HourlySalesRow[]>("report_hourly_sales"),
};

export const stock = {
  listStock: (query: T.StockQuery | null = null) => call<T.StockRow[]>("list_stock", { query }),
  summary: () => call<T.StockSummary>("stock_summary"),
};

export const grns = {
  list: (query: T.ListQuery | null = null) => call<T.GrnSummary[]>("list_grns", { query }),
  get: (id: T.Id) => call<T.Grn | null>("get_grn", { id }),
  create: (input: T.GrnInput) => call<Omit<T.Grn, "lines">>("create_grn", { input }),
  autoPoSuggest: (input: T.AutoPoInput | null = null) =>
    call<T.AutoPoSuggestion>("auto_purchase_order_suggest", { input }),
};

export const purchaseOrders = {
  list: (query: T.PurchaseOrderListQuery | null = null) =>
    call<T.PurchaseOrderSummary[]>("list_purchase_orders", { query }),
  get: (id: T.Id) => call<T.PurchaseOrder | null>("get_purchase_order", { id }),
  create: (input: T.PurchaseOrderInput) => call<T.PurchaseOrder>("create_purchase_order", { input }),
  cancel: (id: T.Id) => call<unknown>("cancel_purchase_order", { id }),
  pendingForSupplier: (supplierId: T.Id) =>
    call<T.PendingPurchaseOrder[]>("list_pending_purchase_orders_for_supplier", { supplierId }),
};

export const purchaseReturns = {
  list: (query: T.PurchaseReturnListQuery | null = null) =>
    call<T.PurchaseReturnSummary[]>("list_purchase_returns", { query }),
  get: (id: T.Id) => call<T.PurchaseReturn | null>("get_purchase_return", { id }),
  create: (input: T.PurchaseReturnInput) => call<T.PurchaseReturn>("create_purchase_return", { input }),
  cancel: (id: T.Id) => call<unknown>("cancel_purchase_return", { id }),
};

export const auth = {
  login: (input: T.LoginInput) => call<T.User>("login", { input }),
  logout: () => call<null>("logout"),
  current: () => call<T.User | null>("current_user"),
  setPassword: (input: T.SetPasswordInput) => call<null>("set_password", { input }),
};

export const branch = {
  get: () => call<T.Branch>("get_branch"),
  updateStoreInfo: (input: T.StoreInfoUpdate) => call<T.Branch>("update_store_info", { input }),
  updatePolicy: (input: T.PolicyUpdate) => call<T.Branch>("update_branch_policy", { input }),
};

export const backups = {
  list: () => call<T.BackupEntry[]>("list_backups"),
  create: (targetPath: string) => call<T.BackupEntry>("create_backup", { targetPath }),
  defaultFilename: () => call<string>("default_backup_filename"),
  stageRestore: (sourcePath: string) => call<T.PendingRestore>("stage_restore", { sourcePath }),
  pendingRestore: () => call<T.PendingRestore | null>("pending_restore"),
  /** True when a staged restore was taken away, false when none was staged. */
  cancelPendingRestore: () => call<boolean>("cancel_pending_restore"),
  restartApp: () => call<null>("restart_app"),
  restoreRejection: () => call<T.RestoreRejection | null>("restore_rejection"),
  /** True when a recorded rejection was taken away, false when there was none. */
  dismissRestoreRejection: () => call<boolean>("dismiss_restore_rejection"),
};

export const smtp = {
  status: () => call<T.SmtpStatus>("smtp_status"),
  saveConfig: (config: T.SmtpConfig) => call<boolean>("smtp_save_config", { config }),
  /** True when stored settings were removed, false when there were none. */
  clearConfig: () => call<boolean>("smtp_clear_config"),
  testConnection: () => call<boolean>("smtp_test_connection"),
  sendEmail: (input: T.SendEmailInput) => call<T.SendEmailResult>("smtp_send_email", { input }),
  sendInvoicePdf: (billId: T.Id, input: T.SendEmailInput) =>
    call<T.SendEmailResult>("smtp_send_invoice_pdf", { billId, input }),
};

function masterGroup<Row, Input, Query = T.ListQuery>(noun: string, plural = `${noun}s`) {
  return {
    list: (query: Query | null = null) => call<Row[]>(`list_${plural}`, { query }),
    /** The record, or null when there is none with this id. */
    get: (id: T.Id) => call<Row | null>(`get_${noun}`, { id }),
    create: (input: Input) => call<Row>(`create_${noun}`, { input }),
    update: (id: T.Id, input: Input) => call<Row>(`update_${noun}`, { id, input }),
    remove: (id: T.Id) => call<null>(`delete_${noun}`, { id }),
  };
}

export const suppliers = masterGroup<T.Supplier, T.SupplierInput>("supplier");
export const customers = masterGroup<T.Customer, T.CustomerInput>("customer");
export const doctors = masterGroup<T.Doctor, T.DoctorInput>("doctor");
export const racks = masterGroup<T.Rack, T.RackInput>("rack");

export const products = {
  ...masterGroup<T.Product, T.ProductInput>("product"),
  list: (query: T.ListQuery | null = null) => call<T.ListedProduct[]>("list_products", { query }),
  count: (query: T.ListQuery | null = null) => call<number>("count_products", { query }),
  findByBarcode: (barcode: string) => call<T.Product | null>("find_product_by_barcode", { barcode }),
  searchHsn: (query: string | null = null) => call<T.HsnRow[]>("search_hsn", { query }),
  listManufacturers: () => call<string[]>("list_manufacturers"),
  previewCsv: (path: string) => call<T.CsvPreview>("preview_products_csv", { path }),
  importCsv: (request: T.ImportRequest) => call<T.ImportResult>("import_products_csv", { request }),
  dedupe: () => call<T.DedupeResult>("dedupe_products"),
  /** Replies the path written. */
  exportCsv: (targetPath: string) => call<string>("export_products_csv", { targetPath }),
};

export const salesmen = {
  ...masterGroup<T.Salesman, T.SalesmanInput, T.SalesmanListQuery>("salesman", "salesmen"),
  commissionReport: byRange<T.SalesmanCommissionRow[]>("report_salesman_commission"),
};

export const bankAccounts = masterGroup<T.BankAccount, T.BankAccountInput, T.BankAccountListQuery>("bank_account");

export const whatsapp = {
  status: () => call<T.WhatsAppStatus>("whatsapp_status"),
  saveConfig: (input: T.WhatsAppConfig) => call<T.WhatsAppStatus>("whatsapp_save_config", { input }),
  clearConfig: () => call<null>("whatsapp_clear_config"),
  testConnection: () => call<null>("whatsapp_test_connection"),
  sendTemplate: (input: T.TemplateMessageInput) => call<T.TemplateMessageResult>("whatsapp_send_template", { input }),
};

export const stockAdjustments = {
  list: (query: T.StockAdjustmentListQuery | null = null) =>
    call<T.StockAdjustment[]>("list_stock_adjustments", { query }),
  get: (id: T.Id) => call<T.StockAdjustment | null>("get_stock_adjustment", { id }),
  create: (input: T.StockAdjustmentInput) => call<T.StockAdjustment>("create_stock_adjustment", { input }),
  cancel: (id: T.Id) => call<T.StockAdjustment>("cancel_stock_adjustment", { id }),
};

export const schemes = {
  list: (onlyActive: boolean | null = null) => call<T.Scheme[]>("list_schemes", { onlyActive }),
  get: (id: T.Id) => call<T.Scheme | null>("get_scheme", { id }),
  create: (input: T.SchemeInput) => call<T.Scheme>("create_scheme", { input }),
  update: (id: T.Id, input: T.SchemeInput) => call<T.Scheme>("update_scheme", { id, input }),
  remove: (id: T.Id) => call<null>("delete_scheme", { id }),
  suggestForProduct: (productId: T.Id, onDate: T.DateText | null = null) =>
    call<T.SchemeSuggestion[]>("suggest_schemes_for_product", { productId, onDate }),
};

export const receipts = {
  list: (query: T.LimitQuery | null = null) => call<T.Receipt[]>("list_receipts", { query }),
  get: (id: T.Id) => call<T.Receipt | null>("get_receipt", { id }),
  create: (input: T.ReceiptInput) => call<T.Receipt>("create_receipt", { input }),
  cancel: (id: T.Id) => call<T.Receipt>("cancel_receipt", { id }),
};

export const payments = {
  list: (query: T.LimitQuery | null = null) => call<T.Payment[]>("list_payments", { query }),
  get: (id: T.Id) => call<T.Payment | null>("get_payment", { id }),
  create: (input: T.PaymentInput) => call<T.Payment>("create_payment", { input }),
  cancel: (id: T.Id) => call<T.Payment>("cancel_payment", { id }),
};

export const ledgers = {
  customerLedger: (query: T.LedgerQuery) => call<T.PartyStatement>("report_customer_ledger", { query }),
  supplierLedger: (query: T.LedgerQuery) => call<T.PartyStatement>("report_supplier_ledger", { query }),
};

export const expenses = {
  list: (query: T.ExpenseListQuery | null = null) => call<T.Expense[]>("list_expenses", { query }),
  get: (id: T.Id) => call<T.Expense | null>("get_expense", { id }),
  create: (input: T.ExpenseInput) => call<T.Expense>("create_expense", { input }),
  cancel: (id: T.Id) => call<T.Expense>("cancel_expense", { id }),
};

export const financials = {
  profitAndLoss: byRange<T.ProfitAndLoss>("report_profit_and_loss"),
  cashBook: (query: T.CashBookQuery) => call<T.CashBook>("report_cash_book", { query }),
  trialBalance: (query: T.AsOnQuery | null = null) => call<T.TrialBalance>("report_trial_balance", { query }),
  balanceSheet: (query: T.AsOnQuery | null = null) => call<T.BalanceSheet>("report_balance_sheet", { query }),
};

export const journalVouchers = {
  list: (query: T.LimitQuery | null = null) => call<T.JournalVoucher[]>("list_journal_vouchers", { query }),
  get: (id: T.Id) => call<T.JournalVoucher | null>("get_journal_voucher", { id }),
  create: (input: T.JournalInput) => call<T.JournalVoucher>("create_journal_voucher", { input }),
  cancel: (id: T.Id) => call<T.JournalVoucher>("cancel_journal_voucher", { id }),
};

export const printers = {
  listSystemPrinters: () => call<T.SystemPrinter[]>("list_printers"),
  listConfigs: () => call<T.PrinterConfig[]>("list_printer_configs"),
  saveConfig: (input: T.PrinterConfigInput) => call<T.PrinterConfig>("save_printer_config", { input }),
  deleteConfig: (id: T.Id) => call<null>("delete_printer_config", { id }),
  printBill: (billId: T.Id, documentType = "SALES_INVOICE", printerRole = "PRIMARY") =>
    call<T.PrintResult>("print_bill", { billId, documentType, printerRole }),
  /** The bill's receipt as readable text for the paper ("THERMAL_58", "THERMAL_80", "DOT_MATRIX"); nothing is printed. */
  renderPreview: (billId: T.Id, paperFormat: string, columns: number | null = null) =>
    call<string>("render_bill_preview", { billId, paperFormat, columns }),
};

export const einvoice = {
  status: () => call<T.EInvoiceStatus>("einvoice_status"),
  saveConfig: (input: T.EInvoiceConfig) => call<T.EInvoiceStatus>("einvoice_save_config", { input }),
  clearConfig: () => call<null>("einvoice_clear_config"),
  /** The IRN request the bill would send, built and checked as for sending; nothing is sent. */
  previewPayload: (billId: T.Id) => call<T.IrnRequest>("einvoice_preview_payload", { billId }),
  /** `notice`: the IRN registered earlier was taken over, but its signed QR code is still to be fetched. */
  generate: (billId: T.Id) => call<{ record: T.EInvoiceRecord; notice?: string }>("einvoice_generate_irn", { billId }),
  cancel: (input: T.CancelDocumentInput) => call<T.EInvoiceRecord>("einvoice_cancel_irn", { input }),
  list: (billId: T.Id) => call<T.EInvoiceRecord[]>("einvoice_list_records", { billId }),
};

// ---- commands that screens call directly, without a group ----------------------------

export const commands = {
  getSetupStatus: () => call<T.SetupStatus>("get_setup_status"),
  completeSetup: (input: T.StoreSetupInput) => call<T.SetupStatus>("complete_setup", { input }),
  dbStats: () => call<T.DbStats>("db_stats"),
  auditPurge: (input: T.AuditPurgeInput) => call<T.AuditPurgeResult>("audit_purge", { input }),
  importExternalCatalog: () => call<T.ExternalCatalogResult>("import_external_catalog", { input: null }),
  bulkUpdateMrpRate: (input: T.BulkUpdateMrpRateInput) => call<T.BulkUpdateResult>("bulk_update_mrp_rate", { input }),
  batchesForProduct: (productId: T.Id) => call<T.BatchForProduct[]>("batches_for_product", { productId }),
  createOpeningStock: (input: T.OpeningStockInput) => call<T.OpeningStockResult>("create_opening_stock", { input }),
  listColdChainLogs: (query: T.ColdChainListQuery) => call<T.ColdChainLog[]>("list_cold_chain_logs", { query }),
  createColdChainLog: (input: T.ColdChainLogInput) => call<T.ColdChainLog>("create_cold_chain_log", { input }),
  cancelBill: (id: T.Id) => call<Omit<T.Bill, "lines">>("cancel_bill", { id }),
  createSalesReturn: (input: T.ReturnInput) => call<T.SalesReturnResult>("create_sales_return", { input }),
  reportRefillReminders: (query: T.RefillRemindersQuery) =>
    call<T.RefillReminder[]>("report_refill_reminders", { query }),
  reportHsnSummary: byRange<T.HsnSummaryRow[]>("report_hsn_summary"),
  saveTextFile: (targetPath: string, contents: string) => call<string>("save_text_file", { targetPath, contents }),
  saveUserManualPdf: (targetPath: string) => call<string>("save_user_manual_pdf", { targetPath }),
  listPdcs: (status: string | null = null) => call<T.Pdc[]>("list_pdcs", { query: { status } }),
  createPdc: (input: T.PdcInput) => call<T.Pdc>("create_pdc", { input }),
  pdcMarkCleared: (id: T.Id) => call<T.Pdc>("pdc_mark_cleared", { id }),
  pdcMarkBounced: (id: T.Id, reason: string | null) => call<T.Pdc>("pdc_mark_bounced", { id, reason }),
  pdcCancel: (id: T.Id) => call<T.Pdc>("pdc_cancel", { id }),
  listAssets: (query: T.AssetListQuery = { only_active: false }) => call<T.Asset[]>("list_assets", { query }),
  createAsset: (input: T.AssetInput) => call<T.Asset>("create_asset", { input }),
  disposeAsset: (id: T.Id) => call<null>("dispose_asset", { id }),
  listFyClosures: () => call<T.FyClosure[]>("list_fy_closures"),
  listClosableFyLabels: () => call<string[]>("list_closable_fy_labels"),
  createFyClosure: (input: T.FyClosureInput) => call<T.FyClosure>("create_fy_closure", { input }),
  ewbGenerate: (input: T.GenerateEwbInput) =>
    call<{ record: T.EwayBillRecord }>("ewb_generate", { input }, { silent: true }),
  ewbListRecords: (billId: T.Id) => call<T.EwayBillRecord[]>("ewb_list_records", { billId }),
  ewbCancel: (input: T.CancelDocumentInput) => call<T.EwayBillRecord>("ewb_cancel", { input }),
  ewbUpdateVehicle: (input: T.UpdateVehicleInput) => call<T.EwayBillRecord>("ewb_update_vehicle", { input }),
  exportGstr1Json: (input: T.GstrExportInput) => call<T.JsonValue>("export_gstr1_json", { input }),
  exportGstr1Csv: (input: T.GstrExportInput) => call<string>("export_gstr1_csv", { input }),
  exportGstr3bCsv: (input: T.GstrExportInput) => call<string>("export_gstr3b_csv", { input }),
};
