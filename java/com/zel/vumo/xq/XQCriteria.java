package com.zel.vumo.xq;

/**
 * One search criterion of an open folder, as {@code apiOpenFolder} describes it (name, valid
 * operators, field type and formats, valid values, field id, database field mappings) and as
 * {@code apiSearchWithCriteria} reads it back (operator, sort order, direction, values).
 */
public class XQCriteria {
  private final String name;
  private int[] validOperands = new int[0];
  private int operand;
  private int maxEntryChars;
  private int maxDisplayChars;
  private char type;
  private char subType;
  private char fieldQualifier;
  private char displayFmtQual;
  private char defaultFmtQual;
  private String displayFmt;
  private String defaultFmt;
  private String[] searchValues = new String[0];
  private String[] validValues = new String[0];
  private final int[] fieldIdMask = new int[3];
  private final java.util.List<String[]> dbFieldMappings = new java.util.ArrayList<>();
  private int sortOrder;
  private boolean ascending = true;

  public XQCriteria(String name) {
    this.name = name;
  }

  public String getName() {
    return name;
  }

  public void setValidOperands(int[] operands) {
    validOperands = operands == null ? new int[0] : operands.clone();
  }

  public int[] getValidOperands() {
    return validOperands.clone();
  }

  public void setOperand(int operand) {
    this.operand = operand;
  }

  public int getOperand() {
    return operand;
  }

  public void setMaxEntryChars(int n) {
    maxEntryChars = n;
  }

  public int getMaxEntryChars() {
    return maxEntryChars;
  }

  public void setMaxDisplayChars(int n) {
    maxDisplayChars = n;
  }

  public int getMaxDisplayChars() {
    return maxDisplayChars;
  }

  public void setType(char c) {
    type = c;
  }

  public char getType() {
    return type;
  }

  public void setSubType(char c) {
    subType = c;
  }

  public char getSubType() {
    return subType;
  }

  public void setFieldQualifier(char c) {
    fieldQualifier = c;
  }

  public char getFieldQualifier() {
    return fieldQualifier;
  }

  public void setDisplayFmtQual(char c) {
    displayFmtQual = c;
  }

  public char getDisplayFmtQual() {
    return displayFmtQual;
  }

  public void setDefaultFmtQual(char c) {
    defaultFmtQual = c;
  }

  public char getDefaultFmtQual() {
    return defaultFmtQual;
  }

  public void setDisplayFmt(String fmt) {
    displayFmt = fmt;
  }

  public String getDisplayFmt() {
    return displayFmt;
  }

  public void setDefaultFmt(String fmt) {
    defaultFmt = fmt;
  }

  public String getDefaultFmt() {
    return defaultFmt;
  }

  /** The one value of an operator that takes one. */
  public void setSearchValue(String value) {
    searchValues = new String[] {value};
  }

  /** The two values of an operator that takes two (between, not between). */
  public void setSearchValues(String value1, String value2) {
    searchValues = new String[] {value1, value2};
  }

  public String[] getSearchValues() {
    return searchValues.clone();
  }

  public void setValidValues(String[] values) {
    validValues = values == null ? new String[0] : values.clone();
  }

  public String[] getValidValues() {
    return validValues.clone();
  }

  public void setFieldIdMask(int a, int b, int c) {
    fieldIdMask[0] = a;
    fieldIdMask[1] = b;
    fieldIdMask[2] = c;
  }

  public int[] getFieldIdMask() {
    return fieldIdMask.clone();
  }

  public void addDBFieldMapping(String applGroup, String dbValue, String displayValue) {
    dbFieldMappings.add(new String[] {applGroup, dbValue, displayValue});
  }

  public java.util.List<String[]> getDBFieldMappings() {
    return java.util.Collections.unmodifiableList(dbFieldMappings);
  }

  public int getSortOrder() {
    return sortOrder;
  }

  public boolean getAscending() {
    return ascending;
  }

  /** The place of this criterion among the sort keys of a search (from 1; 0: none). */
  public void setSortOrder(int position) {
    sortOrder = position;
  }

  public void setAscending(boolean ascending) {
    this.ascending = ascending;
  }
}
