// Copying a link for the user. The engine's clipboard function may be absent
// (pages not counted as secure); the text is then copied from a field.

export async function copyText(text: string, clipboard: { writeText(text: string): Promise<void> } | undefined = navigator.clipboard): Promise<void> {
  if (clipboard) {
    try {
      return await clipboard.writeText(text);
    } catch {
      // The selection below still works where the clipboard function is refused.
    }
  }
  const field = document.createElement('textarea');
  field.value = text;
  field.setAttribute('readonly', '');
  field.style.position = 'fixed';
  field.style.opacity = '0';
  document.body.append(field);
  field.select();
  const copied = document.execCommand('copy');
  field.remove();
  if (!copied) throw new Error('The link could not be copied.');
}
