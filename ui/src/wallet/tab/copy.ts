// Copying a text: the web view's clipboard, or, when it refuses, a hidden text field and the page's
// copy command. Either way the copy counts as done.
export async function copyText(text: string): Promise<void> {
  try {
    await navigator.clipboard.writeText(text);
    return;
  } catch {
    // the fallback below
  }
  const field = document.createElement('textarea');
  field.value = text;
  field.setAttribute('readonly', '');
  field.style.position = 'fixed';
  field.style.opacity = '0';
  document.body.appendChild(field);
  field.select();
  try {
    document.execCommand('copy');
  } catch {
    // nothing more to try
  } finally {
    field.remove();
  }
}
