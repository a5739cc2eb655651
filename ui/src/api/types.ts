// Records the backend's commands take and give, as the page sees them.
// Money, rates and quantities that the backend keeps as decimals travel as
// text; dates as "YYYY-MM-DD" text; time stamps as UTC text. Inputs use the
// backend's snake_case field names; optional fields may be sent as null.

export type Money = string;
export type DateText = string;
export type Timestamp = string;
export type Id = string;
export type JsonValue = null | boolean | number | string | JsonValue[] | { [key: string]: JsonValue };

/** A report period; either bound may be open. */
export interface DateRange {
  from_date: DateText | null;
  to_date: DateText | null;
}

/** The list query of masters, products, bills and notes (fields used differ per command). */
export interface ListQuery {
  q?: string | null;
  limit?: number | null;
  offset?: number | null;
  only_active?: boolean | null;
  only_with_stock?: boolean | null;
  customer_id?: Id | null;
  supplier_id?: Id | null;
  from_date?: DateText | null;
  to_date?: DateText | null;
  /** list_bills only: "SALE" or "RETURN"; left out for both. */
  bill_type?: string | null;
}

// ---- application core ------------------------------------------------------

export interface SetupStatus {
  setup_complete: boolean;
  branch_id: Id | null;
  branch_name: string | null;
}

export interface StoreSetupInput {
  name: string;
  code: string;
  owner_name: string | null;
  address: string | null;
  phone: string | null;
  email: string | null;
  gstin: string | null;
  state_code: string | null;
  drug_license_no: string | null;
  drug_license_expiry: DateText | null;
  admin_username: string;
  admin_full_name: string;
  admin_email: string;
  admin_password: string | null;
  /** Ignored by the backend; sent as typed. */
  admin_password_confirm?: string | null;
}

export interface User {
  id: Id;
  username: string;
  full_name: string;
  role: string;
  branch_id: Id | null;
  email: string | null;
  needs_password: boolean;
}

export interface LoginInput {
  username: string;
  password: string;
}

export interface SetPasswordInput {
  username: string;
  new_password: string;
  old_password: string | null;
}

export interface Branch {
  id: Id;
  name: string;
  code: string;
  gstin: string | null;
  state_code: string | null;
  drug_license_no: string | null;
  drug_license_expiry: DateText | null;
  address: string | null;
  phone: string | null;
  email: string | null;
  owner_name: string | null;
  fy_start_month: number;
  invoice_prefix: string;
  default_currency: string;
  enforce_schedule_h_strict: boolean;
  allow_negative_stock: boolean;
  gst_rounding_scope: "LINE" | "INVOICE" | string;
}

export interface PolicyUpdate {
  enforce_schedule_h_strict: boolean;
  allow_negative_stock: boolean;
  gst_rounding_scope: string;
  fy_start_month: number;
  invoice_prefix: string;
}

export interface StoreInfoUpdate {
  name: string;
  owner_name: string | null;
  phone: string | null;
  email: string | null;
  address: string | null;
  gstin: string | null;
  state_code: string | null;
  drug_license_no: string | null;
  drug_license_expiry: DateText | null;
}

export interface AuditPurgeInput {
  older_than: DateText;
}

export interface AuditPurgeResult {
  older_than: DateText;
  deleted_audit: number;
  deleted_compliance: number;
  deleted_print_queue: number;
}

export interface DbStats {
  generated_at: Timestamp;
  rows_audit_log: number;
  rows_compliance_warnings: number;
  rows_print_queue: number;
  rows_stock_ledger: number;
  rows_account_ledger: number;
  rows_bills: number;
  rows_grns: number;
}

export interface BackupEntry {
  path: string;
  filename: string;
  created_at: Timestamp;
  source: "manual" | "auto" | "prerestore" | string;
  exists: boolean;
  size_bytes: number;
}

/** A staged restore that a start refused to apply (the file was moved aside); kept until dismissed. */
export interface RestoreRejection {
  /** Why, in words. */
  reason: string;
  /** Where the refused file now lies. */
  path: string;
  rejected_at: Timestamp;
}

export interface PendingRestore {
  source: string;
  size_bytes: number;
  /** Set while other tamro processes have the store open: a restart would leave the restore waiting. */
  waiting?: string;
}

// ---- master data -------------------------------------------------------------

export interface ProductInput {
  name: string;
  generic_name: string | null;
  manufacturer: string | null;
  hsn_code: string;
  gst_rate: string;
  schedule: string | null;
  is_narcotic: boolean;
  is_refrigerated: boolean;
  pack_label: string | null;
  base_unit: string;
  pack_unit: string | null;
  conv_pack_to_base: number;
  box_unit: string | null;
  conv_box_to_base: number | null;
  reorder_level_base: number | null;
  default_rack_id: Id | null;
  default_supplier_id: Id | null;
  barcode: string | null;
  is_active: boolean;
  notes: string | null;
  /** Taken regularly: buyers get refill reminders. Left out, an update keeps what is stored. */
  is_chronic?: boolean;
  /** Days between refills, 1 to 365. Left out, an update keeps what is stored. */
  refill_days?: number;
}

export interface Product extends ProductInput {
  id: Id;
  rack_code: string | null;
  rack_label: string | null;
  branch_id: Id;
  created_at: Timestamp;
  updated_at: Timestamp;
  is_chronic: boolean;
  refill_days: number;
}

/** A row of the product list: the product and its stock on hand in base units. */
export interface ListedProduct extends Product {
  stock_base: number;
}

export interface HsnRow {
  code: string;
  description: string;
  default_gst_rate: string;
}

export interface CsvMapping {
  [field: string]: string | null;
}

export interface CsvPreview {
  headers: string[];
  rows: string[][];
  total_rows: number;
  suggested_mapping: CsvMapping;
  known_fields: string[];
}

export interface ImportRequest {
  path: string;
  mapping: CsvMapping;
  trim: boolean;
  default_gst_rate: string | null;
  default_base_unit: string | null;
  default_hsn_code: string | null;
}

export interface ImportResult {
  created: number;
  skipped: number;
  error_count: number;
  errors: { row_number: number; message: string }[];
}

export interface DedupeResult {
  duplicate_groups: number;
  products_removed: number;
  products_remaining: number;
}

export interface ExternalCatalogResult {
  source_url: string | null;
  source_rows: number;
  created: number;
  skipped_discontinued: number;
  skipped_invalid: number;
  skipped_other_errors: number;
  skipped_duplicates: number;
  /** Records that could not be read as CSV (not in source_rows); the first of them listed. */
  skipped_unreadable: number;
  unreadable_rows: { row_number: number; message: string }[];
}

export interface BulkUpdateMrpRateInput {
  product_id: Id | null;
  manufacturer: string | null;
  schedule: string | null;
  only_in_stock: boolean;
  mrp_pct_change: number | null;
  ptr_pct_change: number | null;
  set_mrp: string | null;
  set_ptr: string | null;
}

export interface BulkUpdateResult {
  matched_products: number;
  matched_batches: number;
  updated_batches: number;
}

export interface SupplierInput {
  name: string;
  gstin: string | null;
  state_code: string | null;
  address: string | null;
  phone: string | null;
  email: string | null;
  drug_license_no: string | null;
  drug_license_expiry: DateText | null;
  opening_balance: Money | null;
  payment_terms_days: number | null;
  notes: string | null;
}

export interface Supplier extends SupplierInput {
  id: Id;
  branch_id: Id;
  created_at: Timestamp;
  updated_at: Timestamp;
}

export interface CustomerInput {
  name: string;
  phone: string | null;
  email: string | null;
  address: string | null;
  gstin: string | null;
  state_code: string | null;
  date_of_birth: DateText | null;
  opening_balance: Money | null;
  credit_limit: Money | null;
  notes: string | null;
}

export interface Customer extends CustomerInput {
  id: Id;
  branch_id: Id;
  created_at: Timestamp;
  updated_at: Timestamp;
}

export interface DoctorInput {
  name: string;
  registration_no: string | null;
  hospital_or_clinic: string | null;
  phone: string | null;
  notes: string | null;
}

export interface Doctor extends DoctorInput {
  id: Id;
  branch_id: Id;
  created_at: Timestamp;
  updated_at: Timestamp;
}

export interface RackInput {
  code: string;
  label: string;
  description: string | null;
}

export interface Rack extends RackInput {
  id: Id;
  branch_id: Id;
  created_at: Timestamp;
  updated_at: Timestamp;
}

export interface SalesmanInput {
  name: string;
  phone: string | null;
  email: string | null;
  commission_pct: string | null;
  is_active: boolean;
  notes: string | null;
}

export interface Salesman extends SalesmanInput {
  id: Id;
  branch_id: Id;
  created_at: Timestamp;
  updated_at: Timestamp;
}

export interface SalesmanListQuery {
  q?: string | null;
  only_active?: boolean | null;
}

export interface SalesmanCommissionRow {
  salesman_id: Id;
  salesman_name: string;
  commission_pct: string;
  bill_count: number;
  gross_sales: Money;
  commission_amount: Money;
}

export interface SchemeInput {
  name: string;
  description: string | null;
  scheme_type: string;
  product_id: Id | null;
  manufacturer: string | null;
  discount_pct: string;
  valid_from: DateText | null;
  valid_to: DateText | null;
  is_active: boolean;
  notes: string | null;
}

export interface Scheme extends SchemeInput {
  id: Id;
  product_name: string | null;
  branch_id: Id;
  created_at: Timestamp;
  updated_at: Timestamp;
}

export interface SchemeSuggestion {
  scheme_id: Id;
  scheme_name: string;
  scheme_type: string;
  discount_pct: string;
  specificity: number;
}

// ---- purchasing and stock ------------------------------------------------------

export interface GrnLineInput {
  product_id: Id;
  batch_no: string;
  mfg_date: DateText | null;
  expiry_date: DateText | null;
  pack_qty: number;
  free_qty_packs: number | null;
  pack_rate: string;
  mrp: string;
  discount_pct: string | null;
  gst_rate: string | null;
  po_line_id: Id | null;
}

export interface GrnInput {
  supplier_id: Id;
  supplier_invoice_no: string;
  supplier_invoice_date: DateText;
  ref_no: string | null;
  payment_terms_days: number | null;
  notes: string | null;
  lines: GrnLineInput[];
}

export interface GrnSummary {
  id: Id;
  grn_no: string;
  supplier_id: Id;
  supplier_name: string;
  supplier_invoice_no: string;
  supplier_invoice_date: DateText;
  is_inter_state: boolean;
  grand_total: Money;
  status: string;
  branch_id: Id;
  ref_no: string | null;
  subtotal: Money;
  discount_amount: Money;
  taxable_amount: Money;
  cgst_amount: Money;
  sgst_amount: Money;
  igst_amount: Money;
  round_off: Money;
  payment_terms_days: number | null;
  due_date: DateText | null;
  notes: string | null;
  created_at: Timestamp;
  updated_at: Timestamp;
}

export interface GrnLine {
  id: Id;
  line_no: number;
  product_id: Id;
  product_name: string;
  batch_id: Id;
  batch_no: string;
  mfg_date: DateText | null;
  expiry_date: DateText | null;
  pack_qty: number;
  free_qty_packs: number;
  pack_rate: Money;
  mrp: Money;
  discount_pct: string;
  gst_rate: string;
  taxable_amount: Money;
  line_total: Money;
  grn_id: Id;
  base_qty: number;
  free_qty_base: number;
  discount_amount: Money;
  cgst_amount: Money;
  sgst_amount: Money;
  igst_amount: Money;
}

export interface Grn extends GrnSummary {
  due_date: DateText | null;
  payment_terms_days: number | null;
  subtotal: Money;
  discount_amount: Money;
  taxable_amount: Money;
  cgst_amount: Money;
  sgst_amount: Money;
  igst_amount: Money;
  round_off: Money;
  notes: string | null;
  lines: GrnLine[];
}

export interface AutoPoInput {
  target_multiplier: number | null;
  include_unassigned: boolean | null;
}

export interface AutoPoItem {
  product_id: Id;
  product_name: string;
  generic_name: string | null;
  manufacturer: string | null;
  base_unit: string;
  current_qty: number;
  reorder_level: number;
  suggested_qty: number;
  /** Base units per pack: the suggestion is ordered in whole packs. */
  conv_pack_to_base: number;
  last_ptr: Money | null;
  estimated_value: Money;
}

export interface AutoPoSuggestion {
  suppliers: {
    supplier_id: Id | null;
    supplier_name: string;
    supplier_email: string | null;
    supplier_phone: string | null;
    item_count: number;
    estimated_value: Money;
    items: AutoPoItem[];
  }[];
  total_items: number;
  total_estimated_value: Money;
}

export interface PurchaseOrderInput {
  po_date?: DateText | null;
  supplier_id: Id;
  expected_delivery_date?: DateText | null;
  notes?: string | null;
  lines: { product_id: Id; ordered_qty: number; pack_rate: string | null; notes?: string | null }[];
}

export interface PurchaseOrderSummary {
  id: Id;
  po_no: string;
  po_date: DateText;
  supplier_name: string;
  expected_delivery_date: DateText | null;
  total_estimated_value: Money;
  status: string;
  branch_id: Id;
  supplier_id: Id;
  notes: string | null;
  created_at: Timestamp;
  updated_at: Timestamp;
}

export interface PurchaseOrder extends PurchaseOrderSummary {
  supplier_id: Id;
  notes: string | null;
  lines: {
    id: Id;
    line_no: number;
    product_id: Id;
    product_name: string;
    base_unit: string;
    ordered_qty: number;
    received_qty: number;
    pending_qty: number;
    pack_rate: Money;
    estimated_value: Money;
    notes: string | null;
    po_id: Id;
  }[];
  branch_id: Id;
  created_at: Timestamp;
  updated_at: Timestamp;
}

export interface PurchaseOrderListQuery {
  q?: string | null;
  supplier_id?: Id | null;
  status?: string | null;
  from_date?: DateText | null;
  to_date?: DateText | null;
  limit?: number | null;
}

export interface PendingPurchaseOrder {
  id: Id;
  po_no: string;
  total_estimated_value: Money;
  lines: { id: Id; product_id: Id; pack_rate: Money; pending_qty: number; po_id: Id; line_no: number; product_name: string; base_unit: string; ordered_qty: number; received_qty: number; estimated_value: Money; notes: string | null }[];
  branch_id: Id;
  po_date: DateText;
  supplier_id: Id;
  supplier_name: string;
  expected_delivery_date: DateText | null;
  notes: string | null;
  status: string;
  created_at: Timestamp;
  updated_at: Timestamp;
}

export interface PurchaseReturnInput {
  return_date: DateText | null;
  supplier_id: Id;
  grn_id: Id | null;
  reason: string;
  notes: string | null;
  lines: { grn_line_id: Id | null; product_id: Id; batch_id: Id; pack_qty: number; pack_rate: string; gst_rate: string | null }[];
}

export interface PurchaseReturnSummary {
  id: Id;
  return_no: string;
  return_date: DateText;
  supplier_name: string;
  reason: string;
  grn_no: string | null;
  grand_total: Money;
  status: string;
  branch_id: Id;
  supplier_id: Id;
  grn_id: Id | null;
  notes: string | null;
  subtotal: Money;
  cgst_amount: Money;
  sgst_amount: Money;
  igst_amount: Money;
  is_inter_state: boolean;
  created_at: Timestamp;
  updated_at: Timestamp;
}

export interface PurchaseReturn extends PurchaseReturnSummary {
  is_inter_state: boolean;
  subtotal: Money;
  cgst_amount: Money;
  sgst_amount: Money;
  igst_amount: Money;
  notes: string | null;
  lines: {
    id: Id;
    line_no: number;
    product_name: string;
    batch_no: string;
    expiry_date: DateText | null;
    pack_qty: number;
    pack_rate: Money;
    gst_rate: string;
    taxable_amount: Money;
    line_total: Money;
    purchase_return_id: Id;
    grn_line_id: Id | null;
    product_id: Id;
    batch_id: Id;
    base_qty: number;
    cgst_amount: Money;
    sgst_amount: Money;
    igst_amount: Money;
  }[];
  branch_id: Id;
  supplier_id: Id;
  grn_id: Id | null;
  created_at: Timestamp;
  updated_at: Timestamp;
}

export interface PurchaseReturnListQuery {
  q?: string | null;
  limit?: number | null;
}

export interface StockQuery {
  q?: string | null;
  schedule?: string | null;
  only_in_stock?: boolean | null;
  expiring_within_days?: number | null;
  rack_id?: Id | null;
  limit?: number | null;
  offset?: number | null;
}

export interface StockRow {
  product_id: Id;
  product_name: string;
  generic_name: string | null;
  manufacturer: string | null;
  schedule: string | null;
  base_unit: string;
  pack_unit: string | null;
  conv_pack_to_base: number;
  batch_id: Id;
  batch_no: string;
  expiry_date: DateText | null;
  mrp: Money;
  ptr: Money;
  qty_base: number;
  qty_packs: number;
  qty_loose: number;
  days_to_expiry: number | null;
  rack_code: string | null;
}

export interface StockSummary {
  total_skus: number;
  total_batches: number;
  total_qty_base: number;
  stock_value_at_mrp: Money;
  stock_value_at_ptr: Money;
  batches_expiring_30d: number;
  batches_expiring_60d: number;
  batches_expiring_90d: number;
  /** Batches with stock whose expiry date has passed (not counted in the windows above). */
  batches_expired?: number;
  low_stock_skus: number;
}

export interface StockAdjustmentInput {
  adjustment_date: DateText | null;
  reason: string;
  notes: string | null;
  lines: { product_id: Id; batch_id: Id; counted_qty: number | null; delta_base: number | null; notes: string | null }[];
}

export interface StockAdjustment {
  id: Id;
  adjustment_date: DateText;
  adjustment_no: string;
  reason: string;
  notes: string | null;
  status: string;
  branch_id: Id;
  created_at: Timestamp;
  updated_at: Timestamp;
  /** The lines: `get_stock_adjustment` sends them, the list leaves them out. */
  lines?: StockAdjustmentLine[];
}

export interface StockAdjustmentLine {
  id: Id;
  adjustment_id: Id;
  line_no: number;
  product_id: Id;
  product_name: string | null;
  batch_id: Id;
  batch_no: string | null;
  expiry_date: DateText | null;
  on_hand_at_post: number;
  counted_qty: number | null;
  delta_base: number;
  rate_per_base: Money | null;
  notes: string | null;
}

export interface StockAdjustmentListQuery {
  q?: string | null;
  reason?: string | null;
  limit?: number | null;
}

export interface OpeningStockInput {
  entry_date: DateText | null;
  notes: string | null;
  lines: {
    product_id: Id;
    batch_no: string;
    mfg_date: DateText | null;
    expiry_date: DateText | null;
    mrp: string;
    pack_rate: string;
    pack_qty: number;
  }[];
}

export interface OpeningStockResult {
  batches_created: number;
  total_units: number;
}

export interface ColdChainLogInput {
  fridge_label: string;
  temperature_c: string;
  recorded_at: Timestamp | null;
  recorded_by: string | null;
  notes: string | null;
}

export interface ColdChainLog {
  id: Id;
  fridge_label: string;
  temperature_c: string;
  recorded_at: Timestamp;
  recorded_by: string | null;
  is_alarm: boolean;
  notes: string | null;
  branch_id: Id;
  created_at: Timestamp;
}

export interface ColdChainListQuery {
  only_alarms: boolean | null;
  limit: number | null;
}

// ---- sales ---------------------------------------------------------------------

export interface BatchForProduct {
  batch_id: Id;
  batch_no: string;
  expiry_date: DateText | null;
  mrp: Money;
  gst_rate: string;
  stock_base: number;
  stock_packs: number;
  stock_loose: number;
  days_to_expiry: number | null;
}

export interface BillLineInput {
  product_id: Id;
  batch_id: Id | null;
  pack_qty: number;
  pack_rate: string | null;
  discount_pct: string | null;
  gst_rate: string | null;
}

export interface BillInput {
  bill_date: DateText | null;
  customer_id: Id | null;
  customer_name: string | null;
  customer_phone: string | null;
  doctor_id: Id | null;
  prescription_no: string | null;
  prescription_date: DateText | null;
  patient_name: string | null;
  patient_address: string | null;
  payment_mode: string | null;
  payment_received: string | null;
  payment_ref: string | null;
  salesman_id: Id | null;
  notes: string | null;
  /** The posted bill this one replaces: cancelled together with this bill's posting, or not at all. */
  replaces_bill_id?: Id | null;
  lines: BillLineInput[];
}

export interface BillSummary {
  id: Id;
  bill_no: string;
  bill_date: DateText;
  bill_type: "SALE" | "RETURN" | string;
  status: "DRAFT" | "POSTED" | "CANCELLED" | string;
  customer_name_snapshot: string | null;
  payment_mode: string;
  credit_due: Money;
  grand_total: Money;
  branch_id: Id;
  customer_id: Id | null;
  customer_phone_snapshot: string | null;
  doctor_id: Id | null;
  doctor_name: string | null;
  prescription_no: string | null;
  prescription_date: DateText | null;
  patient_name: string | null;
  patient_address: string | null;
  is_inter_state: boolean;
  subtotal: Money;
  discount_amount: Money;
  taxable_amount: Money;
  cgst_amount: Money;
  sgst_amount: Money;
  igst_amount: Money;
  round_off: Money;
  payment_received: Money;
  payment_change: Money;
  payment_ref: string | null;
  salesman_id: Id | null;
  notes: string | null;
  created_at: Timestamp;
  updated_at: Timestamp;
}

export interface BillLine {
  id: Id;
  line_no: number;
  product_id: Id;
  product_name: string;
  batch_id: Id | null;
  batch_no?: string | null;
  pack_qty: number;
  base_qty: number;
  pack_label: string | null;
  pack_rate: Money;
  discount_amount: Money;
  taxable_amount: Money;
  gst_rate: string;
  cgst_amount: Money;
  sgst_amount: Money;
  igst_amount: Money;
  line_total: Money;
  bill_id: Id;
  expiry_date: DateText;
  schedule: string | null;
  mrp: Money;
  discount_pct: string;
  hsn_code: string | null;
}

export interface Bill extends BillSummary {
  lines: BillLine[];
  prescription_no: string | null;
  prescription_date: DateText | null;
  patient_name: string | null;
  patient_address: string | null;
  payment_received: Money;
  payment_change: Money;
  payment_ref: string | null;
  salesman_id: Id | null;
  notes: string | null;
  created_at: Timestamp;
  updated_at: Timestamp;
}

/** A bill as `create_bill` replies: the posted bill without its lines. */
export type PostedBill = BillSummary;

export interface ReturnInput {
  original_bill_id: Id;
  lines: { original_line_id: Id; return_pack_qty: number }[];
  notes: string | null;
}

export interface SalesReturnResult {
  id: Id;
  bill_no: string;
  original_bill_id: Id;
  original_bill_no: string;
  grand_total: Money;
}

export interface EstimateInput {
  estimate_date: DateText | null;
  valid_till: DateText | null;
  customer_id: Id | null;
  customer_name: string | null;
  customer_phone: string | null;
  doctor_id: Id | null;
  notes: string | null;
  lines: { product_id: Id; pack_qty: number; pack_rate: string | null; discount_pct: string | null; gst_rate: string | null; notes: string | null }[];
}

export interface EstimateSummary {
  id: Id;
  estimate_no: string;
  estimate_date: DateText;
  valid_till: DateText | null;
  customer_name_snapshot: string | null;
  grand_total: Money;
  status: string;
  branch_id: Id;
  customer_id: Id | null;
  customer_phone_snapshot: string | null;
  doctor_id: Id | null;
  doctor_name: string | null;
  notes: string | null;
  is_inter_state: boolean;
  subtotal: Money;
  discount_amount: Money;
  taxable_amount: Money;
  cgst_amount: Money;
  sgst_amount: Money;
  igst_amount: Money;
  round_off: Money;
  converted_bill_id: Id | null;
  created_at: Timestamp;
  updated_at: Timestamp;
}

export interface Estimate extends EstimateSummary {
  customer_id: Id | null;
  customer_phone_snapshot: string | null;
  doctor_id: Id | null;
  notes: string | null;
  lines: {
    id: Id;
    estimate_id: Id;
    line_no: number;
    product_id: Id;
    product_name: string;
    pack_qty: number;
    base_qty: number;
    pack_rate: Money;
    mrp: Money | null;
    discount_pct: string;
    discount_amount: Money;
    taxable_amount: Money;
    gst_rate: string;
    cgst_amount: Money;
    sgst_amount: Money;
    igst_amount: Money;
    line_total: Money;
    notes: string | null;
  }[];
  branch_id: Id;
  doctor_name: string | null;
  is_inter_state: boolean;
  subtotal: Money;
  discount_amount: Money;
  taxable_amount: Money;
  cgst_amount: Money;
  sgst_amount: Money;
  igst_amount: Money;
  round_off: Money;
  converted_bill_id: Id | null;
  created_at: Timestamp;
  updated_at: Timestamp;
}

export interface DocumentListQuery {
  q?: string | null;
  status?: string | null;
  from_date?: DateText | null;
  to_date?: DateText | null;
  limit?: number | null;
  offset?: number | null;
}

export interface DeliveryChallanInput {
  dc_date: DateText | null;
  customer_id: Id | null;
  customer_name: string | null;
  customer_phone: string | null;
  delivery_address: string | null;
  transporter: string | null;
  vehicle_no: string | null;
  notes: string | null;
  lines: { product_id: Id; batch_no: string | null; pack_qty: number; notes: string | null }[];
}

export interface DeliveryChallanSummary {
  id: Id;
  dc_no: string;
  dc_date: DateText;
  customer_name_snapshot: string | null;
  vehicle_no: string | null;
  bill_no: string | null;
  status: string;
  branch_id: Id;
  customer_id: Id | null;
  customer_phone_snapshot: string | null;
  delivery_address: string | null;
  transporter: string | null;
  notes: string | null;
  bill_id: Id | null;
  created_at: Timestamp;
  updated_at: Timestamp;
}

export interface DeliveryChallan extends DeliveryChallanSummary {
  customer_phone_snapshot: string | null;
  transporter: string | null;
  delivery_address: string | null;
  lines: {
    id: Id;
    dc_id: Id;
    line_no: number;
    product_id: Id;
    product_name: string;
    batch_no: string | null;
    pack_qty: number;
    notes: string | null;
  }[];
  branch_id: Id;
  customer_id: Id | null;
  notes: string | null;
  bill_id: Id | null;
  created_at: Timestamp;
  updated_at: Timestamp;
}

export interface RefillRemindersQuery {
  lookahead_days: number;
}

export interface RefillReminder {
  customer_id: Id;
  customer_name: string;
  customer_phone: string | null;
  customer_email: string | null;
  product_id: Id;
  product_name: string;
  last_sale_date: DateText;
  refill_days: number;
  due_date: DateText;
  days_overdue: number;
  last_pack_qty: number;
}

// ---- printing and messaging -------------------------------------------------------

export interface SystemPrinter {
  name: string;
  system_name: string;
  is_default: boolean;
  state: string;
}

export interface PrinterConfigInput {
  id: Id | null;
  document_type: string;
  printer_role: string;
  paper_format: string;
  driver_name: string;
  paper_width_mm: number | null;
  columns: number | null;
  copies: number | null;
  cut_after: boolean;
  drawer_kick: boolean;
}

export interface PrinterConfig extends PrinterConfigInput {
  id: Id;
}

export interface PrintResult {
  printer: string;
  bytes_sent: number;
  copies: number;
  /** "Sent to {printer}", with the warning when there is one. */
  message: string;
  /** The queue took the job but may not print it (paused, offline, last job failed). */
  warning: string | null;
}

export interface SmtpConfig {
  host: string;
  port: number;
  username: string | null;
  password: string | null;
  from_email: string;
  from_name: string | null;
  tls_mode: string;
  verified: boolean;
}

export interface SmtpStatus {
  configured: boolean;
  verified: boolean;
  host: string | null;
  port: number | null;
  from_email: string | null;
  from_name: string | null;
  username_masked: string | null;
  tls_mode: string | null;
}

export interface SendEmailInput {
  to: string;
  subject: string;
  body: string;
  html: boolean;
}

export interface SendEmailResult {
  recipient: string;
  subject?: string;
}

export interface WhatsAppConfig {
  access_token: string | null;
  phone_number_id: string;
  waba_id: string | null;
  sender_label: string | null;
  verified: boolean;
}

export interface WhatsAppStatus {
  configured: boolean;
  verified: boolean;
  phone_number_id_masked: string | null;
  sender_label: string | null;
}

export interface TemplateMessageInput {
  to_phone: string;
  template_name: string;
  language: string;
  body_params: string[];
}

export interface TemplateMessageResult {
  message_id: string;
  waba_message_id: string | null;
  recipient: string;
  status: string;
}

// ---- accounting ---------------------------------------------------------------------

export interface ReceiptInput {
  receipt_date: DateText | null;
  customer_id: Id;
  amount: string;
  payment_mode: string;
  payment_ref: string | null;
  notes: string | null;
}

export interface Receipt {
  id: Id;
  receipt_no: string;
  receipt_date: DateText;
  customer_id: Id;
  customer_name: string;
  amount: Money;
  payment_mode: string;
  payment_ref: string | null;
  notes: string | null;
  status: string;
  branch_id: Id;
  created_at: Timestamp;
  updated_at: Timestamp;
}

export interface PaymentInput {
  payment_date: DateText | null;
  supplier_id: Id;
  amount: string;
  payment_mode: string;
  payment_ref: string | null;
  notes: string | null;
}

export interface Payment {
  id: Id;
  payment_no: string;
  payment_date: DateText;
  supplier_id: Id;
  supplier_name: string;
  amount: Money;
  payment_mode: string;
  payment_ref: string | null;
  notes: string | null;
  status: string;
  branch_id: Id;
  created_at: Timestamp;
  updated_at: Timestamp;
}

export interface ExpenseInput {
  expense_date: DateText | null;
  category: string;
  description: string;
  amount: string;
  payment_mode: string;
  payment_ref: string | null;
  notes: string | null;
}

export interface Expense {
  id: Id;
  voucher_no: string;
  expense_date: DateText;
  category: string;
  description: string;
  amount: Money;
  payment_mode: string;
  payment_ref: string | null;
  status: string;
  branch_id: Id;
  notes: string | null;
  created_at: Timestamp;
  updated_at: Timestamp;
}

export interface JournalLineInput {
  party_type: string;
  party_id: Id | null;
  debit: string | null;
  credit: string | null;
  notes: string | null;
}

export interface JournalInput {
  voucher_date: DateText | null;
  narration: string;
  lines: JournalLineInput[];
}

export interface JournalVoucher {
  id: Id;
  voucher_no: string;
  voucher_date: DateText;
  narration: string;
  total_amount: Money;
  status: string;
  lines: { party_type: string; party_id: Id | null; party_name: string | null; debit: Money; credit: Money; notes: string | null }[];
  branch_id: Id;
  created_at: Timestamp;
  updated_at: Timestamp;
}

export interface LimitQuery {
  limit?: number | null;
}

export interface ExpenseListQuery {
  category?: string | null;
  limit?: number | null;
}

export interface PdcInput {
  cheque_no: string;
  cheque_date: DateText;
  amount: string;
  direction: "RECEIVED" | "ISSUED" | string;
  party_type: "CUSTOMER" | "SUPPLIER" | string;
  party_id: Id;
  bank_name: string | null;
  deposit_bank_id: Id | null;
  notes: string | null;
}

export interface Pdc {
  id: Id;
  cheque_no: string;
  cheque_date: DateText;
  amount: Money;
  direction: string;
  party_type: string;
  party_id: Id;
  party_name: string | null;
  bank_name: string | null;
  deposit_bank_name: string | null;
  status: string;
  branch_id: Id;
  deposit_bank_id: Id | null;
  cleared_at: Timestamp | null;
  bounce_reason: string | null;
  notes: string | null;
  receipt_id: Id | null;
  payment_id: Id | null;
  created_at: Timestamp;
  updated_at: Timestamp;
}

export interface BankAccountInput {
  name: string;
  bank_name: string | null;
  account_no: string | null;
  ifsc: string | null;
  branch_addr: string | null;
  opening_balance: Money | null;
  is_active: boolean;
  notes: string | null;
}

export interface BankAccount extends BankAccountInput {
  id: Id;
  branch_id: Id;
  created_at: Timestamp;
  updated_at: Timestamp;
}

export interface BankAccountListQuery {
  q?: string | null;
  only_active?: boolean | null;
}

export interface AssetInput {
  name: string;
  category: string;
  purchase_date: DateText | null;
  purchase_cost: Money | null;
  depreciation_pct: string | null;
  location: string | null;
  serial_no: string | null;
  notes: string | null;
  is_active: boolean;
}

export interface Asset extends AssetInput {
  id: Id;
  asset_no: string;
  disposed_at: Timestamp | null;
  branch_id: Id;
  created_at: Timestamp;
  updated_at: Timestamp;
}

export interface AssetListQuery {
  q?: string | null;
  category?: string | null;
  only_active?: boolean | null;
}

export interface FyClosureInput {
  fy_label: string;
  notes: string | null;
}

export interface FyClosure {
  id: Id;
  fy_label: string;
  closed_at: Timestamp;
  notes: string | null;
  snapshot_json: string;
  branch_id: Id;
  closed_by: string | null;
  created_at: Timestamp;
}

export interface AmountLine {
  label: string;
  amount: Money;
}

export interface BalanceSheet {
  as_on: DateText;
  assets: AmountLine[];
  liabilities: AmountLine[];
  total_assets: Money;
  total_liabilities: Money;
  net_worth: Money;
}

export interface LedgerEntry {
  date: DateText;
  ref_type: string;
  ref_id: Id;
  ref_no: string | null;
  debit: Money;
  credit: Money;
  running_balance: Money;
  notes: string | null;
  at: string;
}

export interface CashBookQuery {
  party_type: "CASH" | "BANK";
  from_date: DateText | null;
  to_date: DateText | null;
}

export interface CashBook {
  party_type: "CASH" | "BANK";
  from_date: DateText | null;
  to_date: DateText | null;
  opening_balance: Money;
  total_in: Money;
  total_out: Money;
  closing_balance: Money;
  entries: LedgerEntry[];
}

export interface LedgerQuery {
  party_id: Id;
  from_date: DateText | null;
  to_date: DateText | null;
}

export interface PartyStatement {
  party_name: string;
  party_phone: string | null;
  party_email: string | null;
  from_date: DateText | null;
  to_date: DateText | null;
  opening_balance: Money;
  total_debit: Money;
  total_credit: Money;
  closing_balance: Money;
  entries: LedgerEntry[];
  party_id: Id;
}

export interface ProfitAndLoss {
  from_date: DateText | null;
  to_date: DateText | null;
  revenue: Money;
  sale_returns: Money;
  net_revenue: Money;
  cogs: Money;
  gross_profit: Money;
  gross_margin_pct: string;
  total_expenses: Money;
  expenses_by_category: { category: string; amount: Money }[];
  net_profit: Money;
  net_margin_pct: string;
  lines: { label: string; amount: Money; indent: number; emphasis: boolean }[];
}

export interface AsOnQuery {
  as_on: DateText;
}

export interface TrialBalance {
  as_on: DateText;
  rows: { party_type: string; party_id: Id | null; party_name: string; debit: Money; credit: Money }[];
  total_debit: Money;
  total_credit: Money;
  is_balanced: boolean;
  vouchers_consistent: boolean;
  inconsistent_vouchers: unknown[];
}

// ---- reports ------------------------------------------------------------------------

export interface AbcAnalysis {
  from_date: DateText | null;
  to_date: DateText | null;
  total_revenue: Money;
  a_count: number;
  b_count: number;
  c_count: number;
  rows: {
    product_id: Id;
    product_name: string;
    manufacturer: string | null;
    revenue: Money;
    revenue_share_pct: string;
    cumulative_share_pct: string;
    class: "A" | "B" | "C";
  }[];
}

export interface AgingBuckets {
  bucket_0_30: Money;
  bucket_31_60: Money;
  bucket_61_90: Money;
  bucket_90_plus: Money;
  total_outstanding: Money;
}

export interface CustomerAgingRow extends AgingBuckets {
  customer_id: Id;
  customer_name: string;
  customer_phone: string | null;
  customer_email: string | null;
  bills_with_due: number;
}

export interface SupplierAgingRow extends AgingBuckets {
  supplier_id: Id;
  supplier_name: string;
  supplier_phone: string | null;
  supplier_email: string | null;
  grns_with_due: number;
}

export interface DailyTotalsRow {
  bill_date: DateText;
  bill_count: number;
  grand_total: Money;
  cash: Money;
  card: Money;
  upi: Money;
  credit: Money;
  gross_sales: Money;
  returns_total: Money;
  returns_count: number;
}

export interface DayBookRow {
  date: string;
  bill_count: number;
  sales_total: Money;
  cash_received: Money;
  card_received: Money;
  upi_received: Money;
  credit_issued: Money;
  supplier_payments: Money;
  net_cash_flow: Money;
}

export interface DayBook {
  rows: DayBookRow[];
  totals: DayBookRow;
}

export interface DoctorWiseRow {
  doctor_id: Id;
  doctor_name: string;
  doctor_registration: string | null;
  bill_count: number;
  patient_count: number;
  schedule_h_count: number;
  revenue: Money;
}

export interface GstSummary {
  by_rate: {
    gst_rate: string;
    b2c_taxable: Money;
    b2c_cgst: Money;
    b2c_sgst: Money;
    b2c_igst: Money;
    b2b_taxable: Money;
    b2b_cgst: Money;
    b2b_sgst: Money;
    b2b_igst: Money;
    bill_count: number;
  }[];
  outward_taxable: Money;
  outward_cgst: Money;
  outward_sgst: Money;
  outward_igst: Money;
  inward_taxable: Money;
  inward_cgst: Money;
  inward_sgst: Money;
  inward_igst: Money;
  net_cgst: Money;
  net_sgst: Money;
  net_igst: Money;
}

export interface HourlySalesRow {
  hour: number;
  bill_count: number;
  revenue: Money;
}

export interface HsnSummaryRow {
  hsn_code: string;
  gst_rate: string;
  bill_count: number;
  total_qty_packs: number;
  taxable_amount: Money;
  cgst_amount: Money;
  sgst_amount: Money;
  igst_amount: Money;
  total: Money;
}

export interface ManufacturerWiseRow {
  manufacturer: string;
  product_count: number;
  bill_count: number;
  total_pack_qty: number;
  revenue: Money;
}

export interface SalesRegisterRow {
  bill_id: Id;
  bill_no: string;
  bill_date: DateText;
  customer_name: string | null;
  payment_mode: string;
  is_inter_state: boolean;
  subtotal: Money;
  discount_amount: Money;
  taxable_amount: Money;
  cgst_amount: Money;
  sgst_amount: Money;
  igst_amount: Money;
  round_off: Money;
  grand_total: Money;
  credit_due: Money;
}

export interface SalesRegister {
  rows: SalesRegisterRow[];
  totals: Omit<SalesRegisterRow, "bill_id" | "bill_no" | "bill_date" | "customer_name" | "payment_mode" | "is_inter_state"> & {
    bill_count: number;
  };
}

export interface SaltWiseRow {
  salt: string;
  bill_count: number;
  line_count: number;
  total_pack_qty: number;
  total_base_qty: number;
  taxable_amount: Money;
  line_total: Money;
}

export interface RegisterLine {
  bill_id: Id;
  bill_no: string;
  bill_date: DateText;
  doctor_name: string | null;
  doctor_registration: string | null;
  prescription_no: string | null;
  prescription_date: DateText | null;
  patient_name: string | null;
  patient_address: string | null;
  product_name: string;
  schedule: string | null;
  batch_no: string;
  expiry_date: DateText | null;
  pack_qty: number;
  pack_rate: Money;
  line_total: Money;
}

export interface SlowMovingQuery {
  days_no_sale: number | null;
  limit: number | null;
}

export interface SlowMovingRow {
  product_id: Id;
  product_name: string;
  manufacturer: string | null;
  schedule: string | null;
  on_hand_base: number;
  last_sold_at: Timestamp | null;
  days_since_last_sale: number | null;
  stock_value_at_ptr: Money;
}

export interface StockValuation {
  rows: {
    product_id: Id;
    product_name: string;
    manufacturer: string | null;
    batch_id: Id;
    batch_no: string;
    expiry_date: DateText | null;
    qty_base: number;
    base_unit: string;
    ptr: Money;
    mrp: Money;
    value_at_cost: Money;
    value_at_mrp: Money;
  }[];
  totals: { batch_count: number; total_qty_base: number; value_at_cost: Money; value_at_mrp: Money };
}

/** One page of the stock valuation: rows after the batch `after` (none: the first page). */
export interface StockValuationQuery {
  search: string | null;
  after: Id | null;
  limit: number | null;
  /** Default: on the first page only. */
  totals: boolean | null;
}

export interface StockValuationPage {
  rows: StockValuation["rows"];
  /** Of every batch, whatever the search; null when not asked for. */
  totals: StockValuation["totals"] | null;
  /** The `after` of the next page; null after the last row. */
  next: Id | null;
}

export interface TopProductsQuery {
  from_date: DateText | null;
  to_date: DateText | null;
  limit: number | null;
}

export interface TopProductRow {
  product_id: Id;
  product_name: string;
  manufacturer: string | null;
  bill_count: number;
  total_pack_qty: number;
  total_base_qty: number;
  revenue: Money;
  taxable: Money;
}

// ---- GST compliance and exports ----------------------------------------------------

/** The GST provider's settings as saved; a blank endpoint means the provider's usual path. */
export interface EInvoiceConfig {
  base_url: string;
  endpoint_generate: string | null;
  endpoint_cancel: string | null;
  access_token: string;
  gstin: string;
  sandbox: boolean;
  /** Every save stores false. */
  verified: boolean;
}

export interface EInvoiceStatus {
  configured: boolean;
  verified: boolean;
  sandbox: boolean;
  base_url: string;
  gstin: string;
  endpoint_generate: string | null;
  endpoint_cancel: string | null;
}

/**
 * The IRN request a bill to a registered buyer sends to the invoice
 * registration portal (schema version "1.1"): amounts, rates and quantities
 * as JSON numbers, PIN codes as whole numbers; an optional phone, e-mail or
 * trade name is left out when it is not in the form the schema takes.
 */
export interface IrnRequest {
  BuyerDtls: IrnBuyer;
  DocDtls: { Dt: string; No: string; Typ: string };
  ItemList: IrnItem[];
  SellerDtls: IrnSeller;
  TranDtls: { IgstOnIntra: string; RegRev: string; SupTyp: "B2B"; TaxSch: string };
  ValDtls: {
    AssVal: number;
    CgstVal: number;
    Discount: number;
    IgstVal: number;
    OthChrg: number;
    RndOffAmt: number;
    SgstVal: number;
    TotInvVal: number;
  };
  Version: string;
}

export interface IrnSeller {
  Addr1: string;
  Em?: string;
  Gstin: string;
  LglNm: string;
  Loc: string;
  Ph?: string;
  Pin: number;
  Stcd: string;
  TrdNm?: string;
}

export interface IrnBuyer {
  Addr1: string;
  Gstin: string;
  LglNm: string;
  Loc: string;
  Ph?: string;
  Pin: number;
  Pos: string;
  Stcd: string;
}

export interface IrnItem {
  AssAmt: number;
  CgstAmt: number;
  Discount: number;
  GstRt: number;
  HsnCd: string;
  IgstAmt: number;
  IsServc: string;
  PrdDesc: string;
  Qty: number;
  SgstAmt: number;
  /** The line number as text. */
  SlNo: string;
  TotAmt: number;
  TotItemVal: number;
  Unit: string;
  UnitPrice: number;
}

export interface EInvoiceRecord {
  id: Id;
  bill_id: Id;
  bill_no: string;
  status: "GENERATED" | "CANCELLED" | "FAILED" | string;
  irn: string | null;
  ack_no: string | null;
  ack_dt: string | null;
  signed_qr_code: string | null;
  cancel_reason: string | null;
  cancel_remarks: string | null;
  cancelled_at: Timestamp | null;
  error_code: string | null;
  error_message: string | null;
  created_at: Timestamp;
}

export interface CancelDocumentInput {
  bill_id: Id;
  reason_code: string;
  remarks: string;
}

export interface GenerateEwbInput {
  bill_id: Id;
  supply_type: string | null;
  sub_supply_type: string | null;
  doc_type: string | null;
  transport_mode: string;
  vehicle_no: string | null;
  vehicle_type: string | null;
  transporter_id: string | null;
  transporter_name: string | null;
  distance_km: number;
}

export interface UpdateVehicleInput {
  bill_id: Id;
  vehicle_no: string;
  from_place: string | null;
  from_state_code: string | null;
  reason_code: string;
  remarks: string;
  transport_mode: string | null;
  vehicle_type: string | null;
  trans_doc_no: string | null;
  trans_doc_date: string | null;
}

export interface EwayBillRecord {
  id: Id;
  bill_id: Id;
  bill_no: string;
  status: "GENERATED" | "CANCELLED" | "FAILED" | string;
  ewb_no: string | null;
  ewb_date: string | null;
  ewb_valid_till: string | null;
  transport_mode: string | null;
  vehicle_no: string | null;
  vehicle_type: string | null;
  transporter_id: string | null;
  transporter_name: string | null;
  distance_km: number | null;
  cancel_reason: string | null;
  cancel_remarks: string | null;
  cancelled_at: Timestamp | null;
  error_code: string | null;
  error_message: string | null;
  created_at: Timestamp;
}

export interface GstrExportInput {
  from_date: DateText | null;
  to_date: DateText | null;
  fp: string | null;
  gt: number | null;
  cur_gt: number | null;
}

export interface TallyExportInput {
  from_date: DateText | null;
  to_date: DateText | null;
  company_name?: string | null;
  walkin_ledger_name?: string | null;
  include_sales?: boolean | null;
  include_purchases?: boolean | null;
}

export interface TallyExport {
  /** The XML itself, when no target file was given. */
  xml?: string;
  /** Bytes written and the first 1,500 characters, when a target file was given. */
  bytes?: number;
  preview?: string;
  voucher_count: number;
  sales_count: number;
  purchase_count: number;
}
