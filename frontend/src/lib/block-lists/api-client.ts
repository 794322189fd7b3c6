import { accountServiceUrl } from "@/config";
import { createServiceClient } from "@/lib/service-client";

/**
 * The page's client for the block lists at the account service's root. No answer handling of
 * its own: a status outside 2xx, or no answer, rejects with a `ServiceRequestError`.
 */
export const apiClient = createServiceClient(accountServiceUrl);
