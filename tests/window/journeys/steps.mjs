// Steps of a user in the real window that more than one journey takes.
import { tryX, waitFor, x } from '../desktop.mjs';

export const row = (page, label) => page.getByRole('listitem').filter({ hasText: label });

export async function signIn(page, account) {
  await page.getByRole('heading', { name: 'Welcome back' }).waitFor();
  await page.locator('#login-email').fill(account.email);
  await page.locator('#login-password').fill(account.password);
  await page.getByRole('button', { name: 'Sign in' }).click();
  await page.getByRole('heading', { name: 'Block websites' }).waitFor();
}

// Opens the daily window dialog for what the screen holds, sets the window when given, blocks.
export async function blockWith(page, dialogName, { startTime, endTime } = {}) {
  await page.getByRole('button', { name: 'Block', exact: true }).click();
  const dialog = page.getByRole('dialog', { name: dialogName });
  await dialog.waitFor();
  if (startTime) await page.locator('#daily-start-time').fill(startTime);
  if (endTime) await page.locator('#daily-end-time').fill(endTime);
  const window = [
    await page.locator('#daily-start-time').inputValue(),
    await page.locator('#daily-end-time').inputValue(),
  ];
  await dialog.getByRole('button', { name: 'Block' }).click();
  await dialog.waitFor({ state: 'detached' });
  return window;
}

// Closing the window only hides it.
export async function closeWindow(app) {
  const window = await waitFor('the window', () => app.visibleWindow());
  x('xdotool', 'windowactivate', '--sync', window, 'key', 'alt+F4');
  await waitFor('the window to hide', () => !app.visibleWindow());
}

// Picks "Quit" in the tray menu, with the window hidden first; resolves with the exit code.
export async function quitFromTray(app) {
  if (app.visibleWindow()) await closeWindow(app);
  app.clickTray(3);
  await waitFor('the tray menu', () =>
    tryX('xdotool', 'search', '--onlyvisible', '--class', 'hushgate').length > 0,
  );
  x('xdotool', 'key', 'Down', 'Down', 'Return');
  return app.exited;
}
