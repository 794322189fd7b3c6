import { QueryClient } from "@tanstack/react-query";

/** The page's one query cache: failed loads are not retried, loaded entries stay fresh 30 s. */
export function createQueryClient(): QueryClient {
  return new QueryClient({
    defaultOptions: {
      queries: { retry: false, staleTime: 30_000 },
      mutations: { retry: false },
    },
  });
}

export const queryClient = createQueryClient();
