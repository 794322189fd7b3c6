# The front end: lint, format, unit tests, and the build that the desktop executable embeds.
set -euo pipefail
cd frontend
npm run --silent lint
npm run --silent format:check
npm test
npm run --silent build
