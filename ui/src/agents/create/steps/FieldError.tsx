/** A step's message under the field it is about, when there is one. */
export function FieldError({ errors, field }: { errors: Record<string, string>; field: string }) {
  return errors[field] ? <div className="create-field-error" role="alert">{errors[field]}</div> : null;
}
